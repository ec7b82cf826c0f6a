#include "app/AppIcon.h"

#include <gtest/gtest.h>

TEST(AppIcon, HasTheWindowAndTraySizes) {
    const QIcon icon = AppIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 22, 32, 48}) {
        const QPixmap pixmap = icon.pixmap(size, size);
        EXPECT_EQ(pixmap.size(), QSize(size, size)) << size;
        // Not an empty square: the artwork is there.
        EXPECT_NE(pixmap.toImage().pixelColor(size / 2, size / 2).alpha(), 0) << size;
    }
}
