#include "app/AppIcon.h"

#include <QFile>

QIcon AppIcon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QString png = QStringLiteral(":/icons/lumora-%1.png").arg(size);
            if (QFile::exists(png))
                i.addFile(png, QSize(size, size));
        }
        if (i.isNull())
            i.addFile(QStringLiteral(":/icons/lumora.svg"));
        return i;
    }();
    return icon;
}
