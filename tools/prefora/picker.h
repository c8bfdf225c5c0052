#pragma once
// Asks which of several difference configurations of the program folder to
// edit. Ok stays disabled until a name is selected.
#include <QDialog>

class QListWidget;
class QPushButton;

namespace korvel::prefora {

class TMyPicker : public QDialog
{
    Q_OBJECT
public:
    TMyPicker(const QStringList &names, QWidget *parent = nullptr);
    QString Selected;

    QListWidget *list() const { return TheList; }
    QPushButton *okButton() const { return bOK; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QListWidget *TheList = nullptr;
    QPushButton *bOK = nullptr;
};

} // namespace korvel::prefora
