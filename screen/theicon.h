#pragma once
// One screen object of the current menu: a non-native child widget of the
// main window that paints, bottom to top, a filled rectangle with a border, a
// background picture, a picture, an HTML text, a level bar and a shine
// picture. The layers are parts of the icon, not widgets of their own.
// Everything is sized from the object's virtual rectangle by AdjustSizes;
// writers only store until it runs (unless AutoAdjustSizes).
//
// Geometry follows the main window's client area, that is the icon's parent
// widget, at the time of layout.
#include "core/common/types.h"
#include "core/common/xml.h"
#include "screen/iconhost.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace korvel {

class TIconPart;
class TIconShape;
class TIconImage;
class THtmlLabel;
class TLevelBar;

// Font style set of the label.
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

class TTheIcon : public QWidget
{
    Q_OBJECT
public:
    explicit TTheIcon(QWidget *parent = nullptr);
    // A custom object sends its "destroy" notice first.
    ~TTheIcon() override;

    // The main form's services; set by the icon list.
    void SetHost(std::shared_ptr<const TIconHost> host);
    const std::shared_ptr<const TIconHost> &Host() const { return m_host; }

    // ---- Geometry, virtual units
    int VirtualXPos() const { return FVXPos; }
    int VirtualYPos() const { return FVYPos; }
    int VirtualXWidth() const { return FVXWidth; }
    int VirtualYWidth() const { return FVYWidth; }
    // Ignored while the matching override is set.
    void SetVirtualXPos(int value);
    void SetVirtualYPos(int value);
    void SetVirtualXWidth(int value);
    void SetVirtualYWidth(int value);
    // Pins a coordinate (an entry's own placement); kUnsetCoord releases the
    // pin and keeps the current value.
    int VirtualXPosOverride() const { return FVXPosO; }
    int VirtualYPosOverride() const { return FVYPosO; }
    int VirtualXWidthOverride() const { return FVXWidthO; }
    int VirtualYWidthOverride() const { return FVYWidthO; }
    void SetVirtualXPosOverride(int value);
    void SetVirtualYPosOverride(int value);
    void SetVirtualXWidthOverride(int value);
    void SetVirtualYWidthOverride(int value);

    // ---- Geometry, window pixels (the rectangle part, without a label
    // above or below)
    int WindowXPos() const { return FWXPos; }
    int WindowYPos() const { return FWYPos; }
    int WindowXWidth() const { return FWXWidth; }
    int WindowYWidth() const { return FWYWidth; }
    void SetWindowXPos(int value);
    void SetWindowYPos(int value);
    void SetWindowXWidth(int value);
    void SetWindowYWidth(int value);

    // The whole icon including a label above or below, virtual units.
    int VirtualTotalXPos() const;
    int VirtualTotalYPos() const;
    int VirtualTotalXWidth() const;
    int VirtualTotalYWidth() const;

    // ---- Text
    QString IconText() const { return FIconText; }
    void SetIconText(const QString &text);
    THAlign TextHAlign() const { return FTextHAlign; }
    void SetTextHAlign(THAlign align);
    TVAlign TextVAlign() const { return FTextVAlign; }
    void SetTextVAlign(TVAlign align);
    int TextVSize() const { return FTextVSize; }
    void SetTextVSize(int value);
    QString TextFace() const { return FTextFace; }
    void SetTextFace(const QString &face);
    TColor TextColor() const { return FTextColor; }
    void SetTextColor(TColor color);
    TFontStyles TextStyle() const { return FTextStyle; }
    void SetTextStyle(TFontStyles style);
    int TextBorder() const { return FTextBorder; }
    void SetTextBorder(int value);
    TColor TextBgColor() const { return FTextBGColor; }
    void SetTextBgColor(TColor color);
    bool LabelEllipsis() const { return FLabelEllipsis; }
    void SetLabelEllipsis(bool on);
    TLVAlign LabelVAlign() const { return FLabelVAlign; }
    void SetLabelVAlign(TLVAlign align);
    int VirtualLabelHeight() const { return FVLabelHeight; }
    void SetVirtualLabelHeight(int value);
    int WindowLabelHeight() const { return FWLabelHeight; }
    void SetWindowLabelHeight(int value);
    int LabelLeftMargin() const { return FLabelLeftMargin; }
    int LabelRightMargin() const { return FLabelRightMargin; }
    int LabelTopMargin() const { return FLabelTopMargin; }
    int LabelBottomMargin() const { return FLabelBottomMargin; }
    void SetLabelLeftMargin(int value);
    void SetLabelRightMargin(int value);
    void SetLabelTopMargin(int value);
    void SetLabelBottomMargin(int value);
    // Copies TheFont and the text colour into the label.
    void UpdateFontProps();

    // ---- Rectangle and pictures
    int IconBorder() const { return FIconBorder; }
    void SetIconBorder(int value);
    TColor IconColor() const { return FIconColor; }
    void SetIconColor(TColor color);
    bool PictureProp() const { return FPictureProp; }
    void SetPictureProp(bool on);
    bool ImageCustomPosition() const { return FImageCustomPosition; }
    void SetImageCustomPosition(bool on);
    int ImageCustomXPos() const { return FImageCustomXPos; }
    int ImageCustomYPos() const { return FImageCustomYPos; }
    int ImageCustomXWidth() const { return FImageCustomXWidth; }
    int ImageCustomYWidth() const { return FImageCustomYWidth; }
    void SetImageCustomXPos(int value);
    void SetImageCustomYPos(int value);
    void SetImageCustomXWidth(int value);
    void SetImageCustomYWidth(int value);

    // False when the file is missing or unreadable; nothing changes then.
    bool LoadPictureFromFile(const QString &fileName);
    bool LoadBackPictureFromFile(const QString &fileName);
    bool LoadShineFromFile(const QString &fileName);
    // False when no picture is given.
    bool LoadPicture(const QImage *picture);
    bool LoadBackPicture(const QImage *picture);
    bool LoadShine(const QImage *picture);

    // ---- Level bar
    bool ShowProgress() const { return FShowProgress; }
    void SetShowProgress(bool on);
    TLVAlign ProgressVAlign() const { return FProgressVAlign; }
    void SetProgressVAlign(TLVAlign align);
    int VirtualProgressHeight() const { return FVProgressHeight; }
    void SetVirtualProgressHeight(int value);
    int WindowsProgressHeight() const { return FWProgressHeight; }
    void SetWindowsProgressHeight(int value);
    int ProgressMin() const { return FProgressMin; }
    void SetProgressMin(int value);
    int ProgressMax() const { return FProgressMax; }
    void SetProgressMax(int value);
    int ProgressPos() const;
    void SetProgressPos(int value);
    bool ProgressStacked() const { return FProgressStacked; }
    void SetProgressStacked(bool on);
    bool ShowProgressProz() const { return FShowProgressProz; }
    void SetShowProgressProz(bool on);
    bool ShowProgressPos() const { return FShowProgressPos; }
    void SetShowProgressPos(bool on);
    bool ShowProgressGradient() const { return FShowProgressGradient; }
    void SetShowProgressGradient(bool on);
    int ProgressLev1() const { return FProgressLev1; }
    void SetProgressLev1(int percent);
    int ProgressLev2() const { return FProgressLev2; }
    void SetProgressLev2(int percent);
    // Levels 0..3: the start and end colour of each level's gradient.
    TColor ProgressLevCol(int level) const;
    TColor ProgressLevColTo(int level) const;
    void SetProgressLevCol(int level, TColor color);
    void SetProgressLevColTo(int level, TColor color);
    TColor ProgressFontColor() const { return FProgressColor; }
    void SetProgressFontColor(TColor color);

    bool AutoAdjustSizes() const { return FAutoAdjustSizes; }
    void SetAutoAdjustSizes(bool on) { FAutoAdjustSizes = on; }

    // Lays the icon out from its virtual values; a custom object then sends
    // its "resize" notice.
    void AdjustSizes();
    // A point of the main window's client area on the icon (far edges
    // included) while its entry is visible.
    bool IsOverIcon(const QPoint &point) const;

    // ---- The `form` value of object-change notices: a number that names
    // this icon while it lives, and is never given to another icon.
    quint64 FormValue() const { return m_formValue; }
    // The live icon a `form` text names; null for 0, an unknown number or a
    // text that is not a plain decimal number, and on any thread but the
    // GUI thread.
    static TTheIcon *FromFormValue(const QString &text);

    // Sends an object-change notice of this custom icon with its window
    // fields, blocking; false when none could be made or it failed.
    bool SendObjectChange(const QString &changeType);
    // Adds `wndhandle`, `form`, `width` and `height` to a notice's data.
    void AddWindowFields(xml::Node data) const;

    // Layers, bottom to top; owned by the icon.
    TIconShape *TheShape = nullptr;
    TIconImage *TheBackImage = nullptr;
    TIconImage *TheImage = nullptr;
    THtmlLabel *TheLabel = nullptr;
    TLevelBar *TheProgress = nullptr;
    TIconImage *TheShine = nullptr;
    // The label's font; copied into the label by UpdateFontProps and
    // AdjustSizes.
    QFont TheFont;

    // The configuration's `object` element (not owned; state pictures and
    // colours are read from it).
    xml::Node ObjectNode;
    QString ID;
    QString ObjectEntryID;
    // An icon of a hidden entry is neither shown nor hit.
    bool IsVisibleEntry = false;
    bool IsCustomObj = false;
    // What the serving driver keeps with the icon; not owned, cleared when
    // that object goes.
    QPointer<QObject> GuestObj;
    QString IntDriverName;
    QString DeviceID;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    template <class Part>
    Part *addPart();

    struct ClientArea
    {
        int left = 0, top = 0, width = 0, height = 0;
        int right() const { return left + width; }
        int bottom() const { return top + height; }
    };
    ClientArea clientArea() const;
    // The placement of the icon and its layers (AdjustSizes without the
    // notice).
    void layOut();
    void maybeAdjust();
    void setOverride(int value, int *override, void (TTheIcon::*store)(int));
    void applyFontSize();
    void applyLabelAlignment();
    void applyPenForColor();
    int labelWidthFor(TVAlign align, int clientWidth) const;
    bool loadInto(TIconImage *image, const QString &fileName);
    bool copyInto(TIconImage *image, const QImage *picture);

    void storeVXPos(int v);
    void storeVYPos(int v);
    void storeVXWidth(int v);
    void storeVYWidth(int v);

    std::shared_ptr<const TIconHost> m_host;
    quint64 m_formValue = 0;
    // The layers in painting order.
    std::vector<std::unique_ptr<TIconPart>> m_parts;

    int FVXPos = 0, FVYPos = 0, FVXWidth = 0, FVYWidth = 0;
    int FWXPos = 0, FWXWidth = 0, FWYPos = 0, FWYWidth = 0;
    QString FIconText;
    bool FAutoAdjustSizes = false;
    THAlign FTextHAlign = hUndef;
    TVAlign FTextVAlign = vUndef;
    int FTextVSize = 0;
    QString FTextFace;
    TColor FTextColor = 0;
    TFontStyles FTextStyle = 0;
    int FTextBorder = 2;
    int FIconBorder = 0;
    TColor FTextBGColor = 0xFFFFFF;
    TColor FIconColor = 0xFFFFFF;
    bool FPictureProp = false;
    int FWLabelHeight = 0, FVLabelHeight = 0;
    TLVAlign FLabelVAlign = vlUndef;
    TLVAlign FProgressVAlign = vlUndef;
    int FProgressMin = 0;
    bool FShowProgressPos = true;
    TColor FProgressLev2Col = 0, FProgressLev3Col = 0, FProgressLev2ColTo = 0,
           FProgressLev3ColTo = 0, FProgressLev0Col = 0, FProgressLev1Col = 0,
           FProgressLev0ColTo = 0, FProgressLev1ColTo = 0;
    bool FShowProgressProz = true;
    int FProgressMax = 100;
    bool FShowProgressGradient = true;
    int FProgressLev2 = 90, FProgressLev1 = 70;
    int FVProgressHeight = 0, FWProgressHeight = 0;
    bool FShowProgress = false;
    bool FProgressStacked = false;
    TColor FProgressColor = 0;
    int FVXWidthO = kUnsetCoord, FVYWidthO = kUnsetCoord, FVXPosO = kUnsetCoord,
        FVYPosO = kUnsetCoord;
    int FLabelLeftMargin = 0, FLabelRightMargin = 0, FLabelBottomMargin = 0, FLabelTopMargin = 0;
    bool FLabelEllipsis = true;
    int FImageCustomXWidth = 0, FImageCustomYWidth = 0;
    bool FImageCustomPosition = false;
    int FImageCustomXPos = 0, FImageCustomYPos = 0;
};

} // namespace korvel
