#pragma once
// The voice lister's window: the installed voices in alphabetical order and
// a button (or Enter) that copies the selected name to the clipboard, for
// pasting into the speech plug-in's `voice` setting.
#include "tools/vocamira/voicesource.h"

#include <QWidget>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace korvel::vocamira {

class TSLMainWin : public QWidget
{
    Q_OBJECT
public:
    explicit TSLMainWin(VoiceSource source = InstalledVoiceNames);

    // Fills the list; the window does this itself once it is up.
    void FillVoiceList();
    void btnCopyClick();
    void ShowAboutBox();

    QListWidget *lbVoices = nullptr;
    QLineEdit *editVoice = nullptr;
    QPushButton *btnCopy = nullptr;

private:
    VoiceSource m_source;
};

} // namespace korvel::vocamira
