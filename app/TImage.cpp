// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/TImage.h"

#include "platform/Errors.h"

#include <QImageReader>

using namespace platform;

namespace app {

void TImage::LoadJpeg(const QString &path) {
    QImageReader reader(path, "jpeg");
    // Only the JPEG plugin: with detection on, every picture plugin is loaded to be asked.
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull())
        throw EConvertError(QStringLiteral("JPEG-Fehler: %1 (%2)").arg(reader.errorString(), path));
    FOriginal = QPixmap::fromImage(image);
    UpdateScaled();
}

void TImage::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    UpdateScaled();
}

void TImage::UpdateScaled() {
    if (FOriginal.isNull())
        return;
    // Shrink a larger picture to fit, keeping its proportions; never enlarge a smaller one.
    if (FOriginal.width() > width() || FOriginal.height() > height())
        setPixmap(FOriginal.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        setPixmap(FOriginal);
}

} // namespace app
