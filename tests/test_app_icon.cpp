// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/AppIcon.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace app;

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

// The artwork is decoded only when asked for; what the icon gives is what an icon holding every
// size decoded gives: the same sizes, the same pixels when scaled, the same disabled look.
TEST(AppIcon, LooksLikeAnIconHoldingEverySize) {
    const QIcon icon = AppIcon();
    QIcon reference;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        reference.addFile(QStringLiteral(":/icons/lumora-%1.png").arg(size), QSize(size, size));
    EXPECT_EQ(icon.availableSizes(), reference.availableSizes());
    EXPECT_EQ(icon.availableSizes(QIcon::Disabled), reference.availableSizes(QIcon::Disabled));
    for (const QSize size : {QSize(16, 16), QSize(20, 20), QSize(24, 24), QSize(40, 30),
                             QSize(256, 256), QSize(400, 400)}) {
        for (const QIcon::Mode mode :
             {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
            EXPECT_EQ(icon.actualSize(size, mode), reference.actualSize(size, mode))
                << size.width() << "x" << size.height() << " mode " << mode;
            EXPECT_EQ(icon.pixmap(size, mode).toImage(), reference.pixmap(size, mode).toImage())
                << size.width() << "x" << size.height() << " mode " << mode;
        }
    }
    auto painted = [](const QIcon &i) {
        QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        i.paint(&painter, image.rect());
        return image;
    };
    EXPECT_EQ(painted(icon), painted(reference));
}
