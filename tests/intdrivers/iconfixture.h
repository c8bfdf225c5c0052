#pragma once
// Icons of a menu on screen for the drivers that write into icons, and the
// object-change notices that those icons send.
#include "intdrivers/common/driverscreen.h"
#include "screen/theicon.h"
#include "support/xmlfixture.h"

#include <QWidget>

#include <memory>

namespace korvel::test {

class IconScreen
{
public:
    IconScreen()
    {
        window.resize(640, 480);
        // Hidden widgets get their resize events only when shown.
        window.show();
        auto s = std::make_shared<TDriverScreen>();
        s->findIcon = [this](const QString &id) -> TTheIcon * {
            for (TTheIcon *icon : window.findChildren<TTheIcon *>(Qt::FindDirectChildrenOnly))
                if (icon->ID.compare(id, Qt::CaseInsensitive) == 0)
                    return icon;
            return nullptr;
        };
        s->forceToFront = [this] { ++frontRequests; };
        screen = s;
    }

    // An icon on screen of that object id, served by `driver`.
    TTheIcon *add(const QString &id, const QString &driver = QString(), QSize size = QSize(200, 100))
    {
        auto *icon = new TTheIcon(&window);
        icon->ID = id;
        icon->IntDriverName = driver;
        icon->setGeometry(QRect(QPoint(0, 0), size));
        icon->show();
        return icon;
    }

    QWidget window;
    std::shared_ptr<const TDriverScreen> screen;
    int frontRequests = 0;
};

// The data of an object-change notice for the icon (form 0 without one);
// `custom` is the inner XML of the `custom` copy, left out when null.
inline xml::Document Notice(const TTheIcon *icon, const QString &changeType, const char *custom)
{
    QString text = QStringLiteral("<data>");
    if (custom)
        text += QStringLiteral("<custom type=\"intdriver\">%1</custom>").arg(QString::fromUtf8(custom));
    text += QStringLiteral("<type>objectchange</type><changetype>%1</changetype><id>%2</id>"
                           "<wndhandle>0</wndhandle><form>%3</form></data>")
                .arg(changeType, icon ? icon->ID : QString(),
                     QString::number(icon ? icon->FormValue() : 0));
    return parse(text);
}

} // namespace korvel::test
