#include "app/AppIcon.h"

#include <QFile>

// The icons live in the core library's resources; a static library must register them itself.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

QIcon AppIcon() {
    static const QIcon icon = [] {
        initResources();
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
