#pragma once
// The voice lister's window: the installed voices in alphabetical order and
// a button (or Enter) that copies the selected name to the clipboard, for
// pasting into the speech plug-in's `voice` setting. Where the copied name
// would end with the program (no clipboard manager runs), the window says to
// keep it open until the name is pasted.
#include "tools/vocamira/clipboardmanager.h"
#include "tools/vocamira/voicesource.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace korvel::vocamira {

class TSLMainWin : public QWidget
{
    Q_OBJECT
public:
    using ClipboardCheck = std::function<bool()>;

    explicit TSLMainWin(VoiceSource source = InstalledVoiceNames,
                        ClipboardCheck copyOutlivesProgram = CopiedTextOutlivesProgram);

    // Fills the list; the window does this itself once it is up.
    void FillVoiceList();
    void btnCopyClick();
    void ShowAboutBox();

    QListWidget *lbVoices = nullptr;
    QLineEdit *editVoice = nullptr;
    QPushButton *btnCopy = nullptr;
    // Shown after a copy that would not outlive the program.
    QLabel *lblKeepOpen = nullptr;

private:
    VoiceSource m_source;
    ClipboardCheck m_copyOutlivesProgram;
};

} // namespace korvel::vocamira
