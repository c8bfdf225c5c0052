#pragma once
// The round About window of the companion programs: a borderless disc of
// 300 pixels with a picture, the program's title and version and an Ok
// button. Clicks outside the disc fall through to the windows below; the
// user drags it by any point of its surface, and once shown it moves itself
// fully into the screen's available area.
#include <QDialog>
#include <QPoint>
#include <QRect>

class QHBoxLayout;
class QLabel;

namespace korvel::tools {

class TAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TAbout(QWidget *parent = nullptr);

    QLabel *info() const { return Info; }

    // "<title> V<major>.<minor>.<release>.<build>" of this program.
    static QString VersionText(const QString &title);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitIntoWorkArea();

    QLabel *Info = nullptr;
    QPoint m_pressOffset;
    bool m_dragging = false;
};

// `window` moved and shrunk so that it lies wholly inside `workArea`.
QRect FitIntoWorkArea(const QRect &window, const QRect &workArea);

// Shows the About window of `title` modally over `parent`.
void ShowAbout(QWidget *parent, const QString &title);

// The caption line at the top of a companion program's window, with the
// round button that opens its About window.
QHBoxLayout *MakeCaptionBar(QWidget *window, const QString &caption);

} // namespace korvel::tools
