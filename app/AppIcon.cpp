// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/AppIcon.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>

#include <utility>

// The icons live in the core library's resources; a static library must register them itself,
// from outside any namespace, as Qt's resource initialiser is a global function.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

namespace app {

namespace {

QString PngPath(int size) {
    return QStringLiteral(":/icons/lumora-%1.png").arg(size);
}

// Decodes the artwork when a pixmap is asked for and keeps none of it: the program spends months
// in the tray, where its icons are drawn once, and the decoded sizes together hold about 350 KB.
// Each request is answered from the one size that Qt's own icon would pick (the smallest at
// least as large, else the largest), through a QIcon of that size alone, so scaling and the
// disabled and selected looks are Qt's own.
class TArtworkIconEngine : public QIconEngine {
public:
    TArtworkIconEngine(QList<int> sizes, bool greyed) : FSizes(std::move(sizes)), FGreyed(greyed) {}

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        // The greyed form is Qt's own disabled look of the same artwork.
        return Decoded(size).pixmap(size, 1.0, FGreyed ? QIcon::Disabled : mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return Decoded(size).actualSize(size, mode, state);
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        const QPaintDevice *device = painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        QList<QSize> sizes;
        if (mode == QIcon::Normal && state == QIcon::Off) {
            for (int size : FSizes)
                sizes << QSize(size, size);
        }
        return sizes;
    }
    QIconEngine *clone() const override { return new TArtworkIconEngine(FSizes, FGreyed); }
    QString key() const override { return QStringLiteral("ArtworkIconEngine"); }

private:
    QIcon Decoded(const QSize &wanted) const {
        const qint64 area = qint64(wanted.width()) * wanted.height();
        int best = FSizes.last();
        for (int size : FSizes) {
            if (qint64(size) * size >= area) {
                best = size;
                break;
            }
        }
        // PNG is built into Qt. Naming the format is not enough: with detection on, every
        // picture plugin (and libjpeg with one of them) is loaded to be asked about it.
        QImageReader reader(PngPath(best), "png");
        reader.setAutoDetectImageFormat(false);
        QIcon icon;
        icon.addPixmap(QPixmap::fromImage(reader.read()));
        return icon;
    }

    QList<int> FSizes; // ascending
    bool FGreyed;
};

QIcon MakeAppIcon(bool greyed) {
    initResources();
    QList<int> sizes;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        if (QFile::exists(PngPath(size)))
            sizes << size;
    }
    if (sizes.isEmpty()) {
        const QIcon svg(QStringLiteral(":/icons/lumora.svg"));
        return greyed ? QIcon(svg.pixmap(QSize(64, 64), QIcon::Disabled)) : svg;
    }
    return QIcon(new TArtworkIconEngine(sizes, greyed));
}

} // namespace

QIcon AppIcon() {
    static const QIcon icon = MakeAppIcon(false);
    return icon;
}

QIcon GreyedAppIcon() {
    static const QIcon icon = MakeAppIcon(true);
    return icon;
}

} // namespace app
