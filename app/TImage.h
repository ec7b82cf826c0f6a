// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLabel>
#include <QPixmap>

namespace app {

// The picture area: an image larger than the control is shrunk to fit, keeping its proportions.
class TImage : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // Decodes a JPEG file into the picture; throws EConvertError for a file that is no JPEG.
    void LoadJpeg(const QString &path);
    bool HasPicture() const { return !FOriginal.isNull(); }
    const QPixmap &Original() const { return FOriginal; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void UpdateScaled();
    QPixmap FOriginal;
};

} // namespace app
