/*
 * Builds the form on a recording desktop and checks its size.
 */
#include "app/TForm1.h"
#include "fakes/RecordingDesktop.h"

#include <gtest/gtest.h>

TEST(Smoke, WindowBuilds) {
    RecordingDesktop desktop;
    TForm1 form(desktop);
    EXPECT_EQ(form.size(), QSize(525, 291));
}
