#pragma once
// The start-up (splash) window: a shaped, stay-on-top picture with an HTML
// text line, a progress bar and a Cancel button. It tells the user what the
// program is doing while it starts and closes itself a few seconds after
// the interface is up; while the main window stays invisible it remains and
// offers Cancel, which asks whether to end the program. Shown modally with
// close-on-click, the same window is the information box.
//
// The window deletes itself when it closes: hold it through QPointer (the
// global below does).
#include "screen/htmllabel.h"
#include "screen/levelbar.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QPushButton;

namespace korvel {

class TRunboardAbout : public QWidget
{
    Q_OBJECT
public:
    // True ends the program.
    using TCancelCall = std::function<bool()>;

    // `owner` (the main window, or none at start-up) keeps the window above
    // it and frees it when it goes.
    explicit TRunboardAbout(QWidget *owner = nullptr);

    // Replaces the label's HTML with this one text.
    void SetText(const QString &html);
    QString Text() const;

    // The closing timer: 5000 ms unless shortened for a quick start.
    bool TimerRun() const;
    void SetTimerRun(bool run);
    int TimerInterval() const;
    void SetTimerInterval(int milliseconds);

    bool ShowProgress() const;
    // Switches endless mode off, then shows or hides the bar.
    void SetShowProgress(bool show);
    int ProgressValue() const;
    void SetProgressValue(int percent);
    bool ProgressInfinite() const { return FProgressInfinite; }
    void SetProgressInfinite(bool on);

    bool ShowCancel() const;
    // Showing the button narrows the bar to end before it.
    void SetShowCancel(bool show);

    bool FreeForClose() const { return FFreeForClose; }
    // True lets the window close: at the end of a running closing timer, or
    // at once when the timer does not run.
    void SetFreeForClose(bool free);

    bool CloseOnClick() const { return FCloseOnClick; }
    // True: the first mouse motion, click or key closes the window.
    void SetCloseOnClick(bool on);

    // `sender` gets the focus back when the window closes; the window comes
    // to the front.
    void MyBringtoFront(QWidget *sender);

    // Asked when Cancel is pressed; the quit question by default.
    TCancelCall CancelCall;
    // Ends the program when CancelCall says so: raises the program-ending
    // flag and leaves every event loop.
    std::function<void()> TerminateCall;

    TLevelBarWidget *progressBar() const { return pProgress; }
    QPushButton *cancelButton() const { return bCancel; }
    THtmlLabelWidget *label() const { return StartupText; }

Q_SIGNALS:
    // The window closes: the owner enables its Close command again.
    void closing();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void cancelClicked();
    void shutdownTick();
    static void focusWithoutWindowManager(QWidget *parent);

    QImage TheImage;
    THtmlLabelWidget *StartupText = nullptr;
    TLevelBarWidget *pProgress = nullptr;
    QPushButton *bCancel = nullptr;
    QTimer ShutdownTimer;
    QPointer<QWidget> MyParent;
    bool FFreeForClose = false;
    bool FProgressInfinite = false;
    bool FCloseOnClick = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

// The quit question: yes/no with the string table's texts; true for yes.
bool AskQuitProgram(QWidget *parent);

// The splash window while it exists; null otherwise (test it first).
TRunboardAbout *RunboardAbout();
void SetRunboardAbout(TRunboardAbout *splash);
// The splash window, created with `owner` and made the global one when
// none exists.
TRunboardAbout *CreateRunboardAbout(QWidget *owner);

// The information box: a window of the splash class over `mainWindow` with
// `html` as its text, closed by a click or key; returns when it has closed.
// It never touches the global splash window.
void ShowInformationBox(QWidget *mainWindow, const QString &html);

} // namespace korvel
