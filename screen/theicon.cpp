/*
 * Lays out and paints a menu icon built from stacked layers: a shape, pictures, an HTML label and
 * a level bar. Writers store a value in virtual units or pixels together with its counterpart, and
 * lay the icon out at once only if FAutoAdjustSizes is set; otherwise the change waits for
 * AdjustSizes. The layout starts from the virtual values each time, so it follows the parent's
 * size. Custom objects also send a notice after a layout and on destruction, carrying a number
 * that FromFormValue turns back into the icon while it lives. Such a notice may free the icon, so
 * a layout must be the last thing a method does.
 */
#include "screen/theicon.h"

#include "core/common/align.h"
#include "core/common/colors.h"
#include "core/common/coords.h"
#include "core/common/windowhelpers.h"
#include "core/drivers/tempnodes.h"
#include "screen/htmllabel.h"
#include "screen/iconimage.h"
#include "screen/iconshape.h"
#include "screen/levelbar.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QThread>
#include <QHash>

namespace korvel {

namespace {

// Live icons by `form` value. Drivers get the number in a notice and turn it
// back into the icon later; a number that names no live icon must never be
// taken for one. Numbers are not reused. GUI thread only, as icons are.
struct FormRegistry
{
    // The pointers are not owned: the constructor enters an icon and the destructor takes it out.
    QHash<quint64, TTheIcon *> icons;
    // Counting starts at 1, so 0 names no icon and FromFormValue can reject it.
    quint64 next = 1;
};

FormRegistry &Registry()
{
    static FormRegistry registry;
    return registry;
}

// The level indexes tables of four entries without a check, so it must be 0 to 3. The tables hold
// RGB values, which RgbToColor turns into the TColor form that the fields use.
TColor DefaultLevelColor(int level, bool to)
{
    static const uint32_t from[] = {0x00FF00, 0xFFFF00, 0xFFA953, 0xFF0000};
    static const uint32_t toRgb[] = {0xE1FFE1, 0xFFFFCA, 0xFFD3A8, 0xFFCACA};
    return RgbToColor(to ? toRgb[level] : from[level]);
}

} // namespace

TTheIcon::TTheIcon(QWidget *parent) : QWidget(parent)
{
    setVisible(false);
    setGeometry(0, 0, 0, 0);

    m_parts.reserve(6);
    // The order of these calls is the painting order, bottom first: the label covers the pictures,
    // the bar covers the label, and TheShine is painted over them all.
    TheShape = addPart<TIconShape>();
    TheBackImage = addPart<TIconImage>();
    TheBackImage->hide();
    TheImage = addPart<TIconImage>();
    TheLabel = addPart<THtmlLabel>();
    TheLabel->setBorderWidth(2);
    TheLabel->setEllipsis(true);
    TheLabel->setBackgroundColor(Qt::white);
    TheProgress = addPart<TLevelBar>();
    TheProgress->hide();
    TheShine = addPart<TIconImage>();
    TheShine->hide();
    // A working copy of the widget's font: the text writers change it, and the label receives it
    // only in UpdateFontProps.
    TheFont = font();

    FProgressLev0Col = DefaultLevelColor(0, false);
    FProgressLev1Col = DefaultLevelColor(1, false);
    FProgressLev2Col = DefaultLevelColor(2, false);
    FProgressLev3Col = DefaultLevelColor(3, false);
    FProgressLev0ColTo = DefaultLevelColor(0, true);
    FProgressLev1ColTo = DefaultLevelColor(1, true);
    FProgressLev2ColTo = DefaultLevelColor(2, true);
    FProgressLev3ColTo = DefaultLevelColor(3, true);
    // Run through the writer rather than left as a field value, so that the brush, the pen and the
    // pointer transparency match the colour. It needs TheShape, so it follows the parts.
    SetIconColor(FIconColor);

    FormRegistry &registry = Registry();
    m_formValue = registry.next++;
    registry.icons.insert(m_formValue, this);
}

TTheIcon::~TTheIcon()
{
    // The driver may still turn the notice's `form` back into this icon, so
    // the icon stays registered until the notice has run.
    if (IsCustomObj)
        SendObjectChange(QStringLiteral("destroy"));
    Registry().icons.remove(m_formValue);
}

// The icon owns the part through m_parts; the returned pointer is a plain reference that stays
// good as long as the part is kept there. Each new part is painted above the earlier ones.
template <class Part>
Part *TTheIcon::addPart()
{
    auto part = std::make_unique<Part>(this);
    Part *raw = part.get();
    m_parts.push_back(std::move(part));
    return raw;
}

void TTheIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (const std::unique_ptr<TIconPart> &part : m_parts)
        part->paintOn(painter);
}

// A null host is allowed: the label then gets an empty resource folder, and SendObjectChange
// returns false.
void TTheIcon::SetHost(std::shared_ptr<const TIconHost> host)
{
    m_host = std::move(host);
    TheLabel->document()->setResourceFolder(m_host ? m_host->picPath : QString());
}

TTheIcon *TTheIcon::FromFormValue(const QString &text)
{
    // The registry is the GUI thread's, as the icons are.
    if (!qApp || QThread::currentThread() != qApp->thread())
        return nullptr;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return nullptr;
    // toULongLong would accept a leading plus sign, so the digits are checked first: " 12 " is
    // trimmed and looked up as 12, while "+12" gives null.
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return nullptr;
    // A number too large for 64 bits clears `ok` and is refused rather than cut down to some other
    // icon's number.
    bool ok = false;
    const quint64 value = t.toULongLong(&ok, 10);
    if (!ok || value == 0)
        return nullptr;
    return Registry().icons.value(value, nullptr);
}

// ---------------------------------------------------------------------------
// Geometry

TTheIcon::ClientArea TTheIcon::clientArea() const
{
    ClientArea area;
    if (const QWidget *p = parentWidget()) {
        area.width = p->width();
        area.height = p->height();
    }
    return area;
}

// Must be the last statement of a writer: AdjustSizes may send a notice during which this icon is
// freed, so no member may be touched afterwards.
void TTheIcon::maybeAdjust()
{
    if (FAutoAdjustSizes)
        AdjustSizes();
}

// The four store methods write a value and its pixel counterpart without a layout. The plain
// writers and the overrides share them. Positions scale between the client area's edges, widths
// from 0.
void TTheIcon::storeVXPos(int v)
{
    const ClientArea c = clientArea();
    FVXPos = v;
    FWXPos = VirtualToScreenX(v, c.left, c.right());
}

void TTheIcon::storeVYPos(int v)
{
    const ClientArea c = clientArea();
    FVYPos = v;
    FWYPos = VirtualToScreenY(v, c.top, c.bottom());
}

void TTheIcon::storeVXWidth(int v)
{
    FVXWidth = v;
    FWXWidth = VirtualToScreenX(v, 0, clientArea().width);
}

void TTheIcon::storeVYWidth(int v)
{
    FVYWidth = v;
    FWYWidth = VirtualToScreenY(v, 0, clientArea().height);
}

// While an override is set, the plain value is dropped, not remembered for the time when the
// override goes.
void TTheIcon::SetVirtualXPos(int value)
{
    if (FVXPosO != kUnsetCoord)
        return;
    storeVXPos(value);
    maybeAdjust();
}

void TTheIcon::SetVirtualYPos(int value)
{
    if (FVYPosO != kUnsetCoord)
        return;
    storeVYPos(value);
    maybeAdjust();
}

void TTheIcon::SetVirtualXWidth(int value)
{
    if (FVXWidthO != kUnsetCoord)
        return;
    storeVXWidth(value);
    maybeAdjust();
}

void TTheIcon::SetVirtualYWidth(int value)
{
    if (FVYWidthO != kUnsetCoord)
        return;
    storeVYWidth(value);
    maybeAdjust();
}

// Serves all four overrides through a pointer to the matching store method. With an override of
// 100, a plain write of 50 is ignored; writing kUnsetCoord then lifts the lock but leaves 100 in
// place until the next plain write.
void TTheIcon::setOverride(int value, int *override, void (TTheIcon::*store)(int))
{
    *override = value;
    if (value != kUnsetCoord)
        (this->*store)(value);
    maybeAdjust();
}

void TTheIcon::SetVirtualXPosOverride(int value) { setOverride(value, &FVXPosO, &TTheIcon::storeVXPos); }
void TTheIcon::SetVirtualYPosOverride(int value) { setOverride(value, &FVYPosO, &TTheIcon::storeVYPos); }
void TTheIcon::SetVirtualXWidthOverride(int value) { setOverride(value, &FVXWidthO, &TTheIcon::storeVXWidth); }
void TTheIcon::SetVirtualYWidthOverride(int value) { setOverride(value, &FVYWidthO, &TTheIcon::storeVYWidth); }

// The pixel value is stored as given, but the next layout computes it again from the virtual one,
// so rounding may shift it.
void TTheIcon::SetWindowXPos(int value)
{
    const ClientArea c = clientArea();
    FWXPos = value;
    FVXPos = ScreenToVirtualX(value, c.left, c.right());
    maybeAdjust();
}

void TTheIcon::SetWindowYPos(int value)
{
    const ClientArea c = clientArea();
    FWYPos = value;
    FVYPos = ScreenToVirtualY(value, c.top, c.bottom());
    maybeAdjust();
}

void TTheIcon::SetWindowXWidth(int value)
{
    FWXWidth = value;
    FVXWidth = ScreenToVirtualX(value, 0, clientArea().width);
    maybeAdjust();
}

void TTheIcon::SetWindowYWidth(int value)
{
    FWYWidth = value;
    FVYWidth = ScreenToVirtualY(value, 0, clientArea().height);
    maybeAdjust();
}

// The place of the text changes only the vertical extent of the icon, so the horizontal totals
// equal the plain values.
int TTheIcon::VirtualTotalXPos() const
{
    return FVXPos;
}

int TTheIcon::VirtualTotalXWidth() const
{
    return FVXWidth;
}

// Only a label above moves the widget's top away from FVYPos. The value comes from y(), so it is
// right only after a layout: with the rectangle at pixel 100 and a label 20 high, y() is 80.
int TTheIcon::VirtualTotalYPos() const
{
    if (FTextVAlign != vAbove)
        return FVYPos;
    const ClientArea c = clientArea();
    return ScreenToVirtualY(y(), c.top, c.bottom());
}

// Labels above and below make the widget taller than the rectangle, so its real height from the
// last layout is converted back. Labels inside the rectangle leave the stored height valid.
int TTheIcon::VirtualTotalYWidth() const
{
    if (FTextVAlign != vUndef && FTextVAlign != vAbove && FTextVAlign != vBelow)
        return FVYWidth;
    return ScreenToVirtualY(height(), 0, clientArea().height);
}

// The point is in the parent's coordinates, as x() and y() are. The test goes by IsVisibleEntry,
// not by whether the widget is on screen.
bool TTheIcon::IsOverIcon(const QPoint &point) const
{
    if (!IsVisibleEntry)
        return false;
    // The far edges count as inside.
    return x() <= point.x() && point.x() <= x() + width() && y() <= point.y()
        && point.y() <= y() + height();
}

// ---------------------------------------------------------------------------
// Text

void TTheIcon::SetIconText(const QString &text)
{
    // The text is kept without its alignment paragraph, so that SetTextHAlign can wrap it afresh
    // instead of nesting one paragraph in another.
    FIconText = text;
    TheLabel->setHtml(HAlignParagraph(text, FTextHAlign));
}

void TTheIcon::SetTextHAlign(THAlign align)
{
    FTextHAlign = align;
    SetIconText(FIconText);
}

void TTheIcon::SetTextVAlign(TVAlign align)
{
    FTextVAlign = align;
    maybeAdjust();
}

// QFont refuses point sizes of 0 or less, which a small client area could yield, hence the lower
// limit of 1. Only TheFont changes here; the label follows in UpdateFontProps.
void TTheIcon::applyFontSize()
{
    TheFont.setPointSize(qMax(1, VirtualToScreenY(FTextVSize, 0, clientArea().height)));
}

void TTheIcon::SetTextVSize(int value)
{
    FTextVSize = value;
    applyFontSize();
    maybeAdjust();
}

void TTheIcon::SetTextFace(const QString &face)
{
    FTextFace = face;
    TheFont.setFamily(face);
    maybeAdjust();
}

// The label gets this colour through UpdateFontProps during a layout, so without automatic
// adjusting it keeps the old one until AdjustSizes.
void TTheIcon::SetTextColor(TColor color)
{
    FTextColor = color;
    maybeAdjust();
}

void TTheIcon::SetTextStyle(TFontStyles style)
{
    FTextStyle = style;
    TheFont.setBold(style & fsBold);
    TheFont.setItalic(style & fsItalic);
    TheFont.setUnderline(style & fsUnderline);
    TheFont.setStrikeOut(style & fsStrikeOut);
    maybeAdjust();
}

void TTheIcon::SetTextBorder(int value)
{
    FTextBorder = value;
    TheLabel->setBorderWidth(value);
    maybeAdjust();
}

// An invalid QColor stands for a clear background. The colour goes straight to the label, so no
// layout is needed.
void TTheIcon::SetTextBgColor(TColor color)
{
    FTextBGColor = color;
    TheLabel->setBackgroundColor(color == kClearColor ? QColor() : ToQColor(color));
}

void TTheIcon::SetLabelEllipsis(bool on)
{
    FLabelEllipsis = on;
    TheLabel->setEllipsis(on);
}

// A label that sizes itself is aligned to the top whatever FLabelVAlign says. The wish stays
// stored and counts again once the label has a fixed height.
void TTheIcon::applyLabelAlignment()
{
    if (TheLabel->autoSize() || FLabelVAlign == vlTop)
        TheLabel->setTextVAlign(THtmlLabel::VAlign::Top);
    else if (FLabelVAlign == vlBottom)
        TheLabel->setTextVAlign(THtmlLabel::VAlign::Bottom);
    else
        TheLabel->setTextVAlign(THtmlLabel::VAlign::Center);
}

void TTheIcon::SetLabelVAlign(TLVAlign align)
{
    FLabelVAlign = align;
    applyLabelAlignment();
}

// A height of 0 lets the label follow its text, except with vClient, where the layout sets the
// height. The alignment depends on that mode, so it is applied after setAutoSize.
void TTheIcon::SetVirtualLabelHeight(int value)
{
    TheLabel->setAutoSize(FTextVAlign != vClient && value == 0);
    FVLabelHeight = value;
    FWLabelHeight = VirtualToScreenY(value, 0, clientArea().height);
    applyLabelAlignment();
    maybeAdjust();
}

void TTheIcon::SetWindowLabelHeight(int value)
{
    TheLabel->setAutoSize(FTextVAlign != vClient && value == 0);
    FWLabelHeight = value;
    FVLabelHeight = ScreenToVirtualY(value, 0, clientArea().height);
    applyLabelAlignment();
    maybeAdjust();
}

void TTheIcon::SetLabelLeftMargin(int value) { FLabelLeftMargin = value; maybeAdjust(); }
void TTheIcon::SetLabelRightMargin(int value) { FLabelRightMargin = value; maybeAdjust(); }
void TTheIcon::SetLabelTopMargin(int value) { FLabelTopMargin = value; maybeAdjust(); }
void TTheIcon::SetLabelBottomMargin(int value) { FLabelBottomMargin = value; maybeAdjust(); }

void TTheIcon::UpdateFontProps()
{
    TheLabel->setLabelFont(TheFont);
    TheLabel->setTextColor(ToQColor(FTextColor));
    TheLabel->update();
}

// ---------------------------------------------------------------------------
// Rectangle and pictures

void TTheIcon::applyPenForColor()
{
    // A pen width of 0 also marks an icon without a border: SetIconColor and layOut test for it.
    TheShape->setPen(FIconColor == kClearColor ? QColor() : ToQColor(FIconColor), 0);
}

// A border is black whatever the icon's colour; without one, the outline takes the icon's colour
// again.
void TTheIcon::SetIconBorder(int value)
{
    FIconBorder = value;
    if (value != 0)
        TheShape->setPen(Qt::black, value);
    else
        applyPenForColor();
    maybeAdjust();
}

void TTheIcon::SetIconColor(TColor color)
{
    FIconColor = color;
    // A clear icon paints nothing of its own, so what lies below shows
    // through, and lets the pointer through as well.
    const bool clear = color == kClearColor;
    SetWindowTransparent(this, clear);
    TheShape->setBrushColor(clear ? QColor() : ToQColor(color));
    // Only an outline without a border follows the icon's colour; a real border keeps its black
    // pen.
    if (TheShape->penWidth() == 0)
        applyPenForColor();
}

void TTheIcon::SetPictureProp(bool on)
{
    FPictureProp = on;
    TheImage->setProportional(on);
}

void TTheIcon::SetImageCustomPosition(bool on) { FImageCustomPosition = on; maybeAdjust(); }
void TTheIcon::SetImageCustomXPos(int value) { FImageCustomXPos = value; maybeAdjust(); }
void TTheIcon::SetImageCustomYPos(int value) { FImageCustomYPos = value; maybeAdjust(); }
void TTheIcon::SetImageCustomXWidth(int value) { FImageCustomXWidth = value; maybeAdjust(); }
void TTheIcon::SetImageCustomYWidth(int value) { FImageCustomYWidth = value; maybeAdjust(); }

// The file is decoded into a local image first, so an empty name, a folder or an unreadable
// picture returns false and leaves the layer's present picture alone.
bool TTheIcon::loadInto(TIconImage *image, const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    QImage picture;
    if (!picture.load(fileName))
        return false;
    image->setImage(picture);
    return true;
}

bool TTheIcon::copyInto(TIconImage *image, const QImage *picture)
{
    if (!picture)
        return false;
    image->setImage(*picture);
    return true;
}

bool TTheIcon::LoadPictureFromFile(const QString &fileName) { return loadInto(TheImage, fileName); }
bool TTheIcon::LoadBackPictureFromFile(const QString &fileName) { return loadInto(TheBackImage, fileName); }
bool TTheIcon::LoadShineFromFile(const QString &fileName) { return loadInto(TheShine, fileName); }
bool TTheIcon::LoadPicture(const QImage *picture) { return copyInto(TheImage, picture); }
bool TTheIcon::LoadBackPicture(const QImage *picture) { return copyInto(TheBackImage, picture); }
bool TTheIcon::LoadShine(const QImage *picture) { return copyInto(TheShine, picture); }

// ---------------------------------------------------------------------------
// Level bar

void TTheIcon::SetShowProgress(bool on)
{
    FShowProgress = on;
    TheProgress->setVisible(on);
    maybeAdjust();
}

void TTheIcon::SetProgressVAlign(TLVAlign align)
{
    FProgressVAlign = align;
    maybeAdjust();
}

// The bar takes the new height at once, even if no layout follows; its top edge is worked out in
// the next layout.
void TTheIcon::SetVirtualProgressHeight(int value)
{
    FVProgressHeight = value;
    FWProgressHeight = VirtualToScreenY(value, 0, clientArea().height);
    TheProgress->resize(TheProgress->width(), FWProgressHeight);
    maybeAdjust();
}

void TTheIcon::SetWindowsProgressHeight(int value)
{
    FWProgressHeight = value;
    FVProgressHeight = ScreenToVirtualY(value, 0, clientArea().height);
    TheProgress->resize(TheProgress->width(), value);
    maybeAdjust();
}

void TTheIcon::SetProgressMin(int value) { FProgressMin = value; TheProgress->setMinimum(value); }
void TTheIcon::SetProgressMax(int value) { FProgressMax = value; TheProgress->setMaximum(value); }
int TTheIcon::ProgressPos() const { return TheProgress->position(); }
void TTheIcon::SetProgressPos(int value) { TheProgress->setPosition(value); }
void TTheIcon::SetProgressStacked(bool on) { FProgressStacked = on; TheProgress->setStacked(on); }
void TTheIcon::SetShowProgressProz(bool on) { FShowProgressProz = on; TheProgress->setShowPercentage(on); }
void TTheIcon::SetShowProgressPos(bool on) { FShowProgressPos = on; TheProgress->setShowPosition(on); }
void TTheIcon::SetShowProgressGradient(bool on) { FShowProgressGradient = on; TheProgress->setShowGradient(on); }
void TTheIcon::SetProgressLev1(int percent) { FProgressLev1 = percent; TheProgress->setLevel1(percent); }
void TTheIcon::SetProgressLev2(int percent) { FProgressLev2 = percent; TheProgress->setLevel2(percent); }
void TTheIcon::SetProgressFontColor(TColor color) { FProgressColor = color; TheProgress->setFontColor(ToQColor(color)); }

TColor TTheIcon::ProgressLevCol(int level) const
{
    switch (level) {
    case 0: return FProgressLev0Col;
    case 1: return FProgressLev1Col;
    case 2: return FProgressLev2Col;
    case 3: return FProgressLev3Col;
    }
    return kNoColor;
}

TColor TTheIcon::ProgressLevColTo(int level) const
{
    switch (level) {
    case 0: return FProgressLev0ColTo;
    case 1: return FProgressLev1ColTo;
    case 2: return FProgressLev2ColTo;
    case 3: return FProgressLev3ColTo;
    }
    return kNoColor;
}

// The bar takes both colours of a level in one call, so the other one is read back from its field.
// Levels outside 0 to 3 change nothing.
void TTheIcon::SetProgressLevCol(int level, TColor color)
{
    TColor *fields[] = {&FProgressLev0Col, &FProgressLev1Col, &FProgressLev2Col, &FProgressLev3Col};
    if (level < 0 || level > 3)
        return;
    *fields[level] = color;
    TheProgress->setLevelColor(level, ToQColor(color), ToQColor(ProgressLevColTo(level)));
}

void TTheIcon::SetProgressLevColTo(int level, TColor color)
{
    TColor *fields[] = {&FProgressLev0ColTo, &FProgressLev1ColTo, &FProgressLev2ColTo,
                        &FProgressLev3ColTo};
    if (level < 0 || level > 3)
        return;
    *fields[level] = color;
    TheProgress->setLevelColor(level, ToQColor(ProgressLevCol(level)), ToQColor(color));
}

// ---------------------------------------------------------------------------
// Layout

int TTheIcon::labelWidthFor(TVAlign align, int clientWidth) const
{
    const ClientArea c = clientArea();
    const int ml = VirtualToScreenX(FLabelLeftMargin, 0, c.width);
    const int mr = VirtualToScreenX(FLabelRightMargin, 0, c.width);
    switch (align) {
    case vUndef:
        return clientWidth;
    case vAbove:
    case vBelow:
        return clientWidth - ml - mr;
    default:
        return clientWidth - 2 * FIconBorder - ml - mr;
    }
}

void TTheIcon::AdjustSizes()
{
    // Every layer may move: one repaint of the whole icon afterwards costs
    // less than a request for each layer.
    const bool batch = updatesEnabled();
    if (batch)
        setUpdatesEnabled(false);
    layOut();
    if (batch)
        setUpdatesEnabled(true);

    // Nothing may follow: the notice runs a wait in which anything, this
    // icon included, may be freed.
    if (IsCustomObj)
        SendObjectChange(QStringLiteral("resize"));
}

// The order of the steps matters: the width must be set before the text is measured, and the
// label's final height must be known before the icon's own top and height can be worked out.
void TTheIcon::layOut()
{
    const ClientArea c = clientArea();
    const int pw = c.width;
    const int ph = c.height;
    const int b = FIconBorder;
    const int ml = VirtualToScreenX(FLabelLeftMargin, 0, pw);
    const int mr = VirtualToScreenX(FLabelRightMargin, 0, pw);
    const int mt = VirtualToScreenY(FLabelTopMargin, 0, ph);
    const int mb = VirtualToScreenY(FLabelBottomMargin, 0, ph);

    // 1. The rectangle.
    FWXPos = VirtualToScreenX(FVXPos, c.left, c.right());
    FWXWidth = VirtualToScreenX(FVXWidth, 0, pw);
    FWYPos = VirtualToScreenY(FVYPos, c.top, c.bottom());
    FWYWidth = VirtualToScreenY(FVYWidth, 0, ph);
    setGeometry(FWXPos, FWYPos, FWXWidth, FWYWidth);
    // Read back from the widget, since Qt keeps a size within the widget's limits and may not take
    // FWXWidth as it is.
    const int cw = width();

    // 2. Font.
    applyFontSize();
    UpdateFontProps();

    // 3. Fixed label height.
    FWLabelHeight = VirtualToScreenY(FVLabelHeight, 0, ph);
    // The fixed height includes the margins: 40 pixels with margins of 2 and 3 leave 35 for the
    // label.
    if (FVLabelHeight > 0)
        TheLabel->resize(TheLabel->width(), FWLabelHeight - mt - mb);

    // 4. A label that follows its text measures it at the width it is about
    // to get, so that the placement below uses its final height.
    TheLabel->resize(qMax(0, labelWidthFor(FTextVAlign, cw)), TheLabel->height());
    TheLabel->recompute();

    // 5.-7. Horizontal placement of the shape and the pictures.
    const int penExtra = TheShape->penWidth() == 0 ? 1 : 0;
    int shapeLeft = 0;
    int shapeWidth = cw + penExtra;
    int imageLeft = shapeLeft + b;
    int imageWidth = shapeWidth - 2 * b;
    // Each custom value counts by itself, and one of 0 or less keeps the default. The result is an
    // offset inside the icon, though it scales with the parent's client area.
    if (FImageCustomPosition) {
        if (FImageCustomXPos > 0)
            imageLeft = VirtualToScreenX(FImageCustomXPos, 0, pw);
        if (FImageCustomXWidth > 0)
            imageWidth = VirtualToScreenX(FImageCustomXWidth, 0, pw);
    }
    const int backLeft = shapeLeft + b;
    const int backWidth = shapeWidth - 2 * b;

    // 8. The bar's height follows the client area as the rest does: an icon
    // made before the window was laid out, or a window resized since, would
    // keep a bar sized for another window. The virtual height stays as
    // written, so that rounding cannot wear it down over many resizes.
    FWProgressHeight = VirtualToScreenY(FVProgressHeight, 0, ph);
    TheProgress->resize(TheProgress->width(), FWProgressHeight);

    // 9. Vertical placement by the text's place.
    const int h = FWYWidth;
    const int lh = TheLabel->height();
    int iconTop = FWYPos;
    int ch = h;
    int shapeTop = 0;
    int shapeHeight = 0;
    int labelTop = 0;
    int labelLeft = b + ml;
    int labelWidth = cw - 2 * b - ml - mr;
    switch (FTextVAlign) {
    // The label starts at the bottom edge plus its margin, and the widget is not made taller for
    // it.
    case vUndef:
        shapeHeight = ch;
        labelTop = ch + mt;
        labelLeft = 0;
        labelWidth = cw;
        break;
    // The widget grows upwards so that the rectangle stays where it was: with a top of 100, a
    // height of 60 and a label of 20, the widget starts at 80 and is 80 high, and the shape starts
    // 20 down, at 100 again.
    case vAbove:
        iconTop = FWYPos - lh;
        ch = lh + h;
        shapeTop = lh;
        shapeHeight = ch - lh;
        labelTop = mt;
        labelLeft = ml;
        labelWidth = cw - ml - mr;
        break;
    case vTop:
        shapeHeight = ch;
        labelTop = b + mt;
        break;
    // A label of 20 in a height of 60 starts at 20. One taller than the icon gets a negative top
    // and sticks out at both ends.
    case vMiddle:
        shapeHeight = ch;
        labelTop = (ch - lh) / 2;
        break;
    // The label ends at the border: a height of 60, a label of 20 and a border of 2 give 38, and
    // the top margin then pushes it down.
    case vBottom:
        shapeHeight = ch;
        labelTop = ch - lh - b + mt;
        break;
    // The widget grows downwards and its top stays: a height of 60 and a label of 20 make it 80
    // high, with the label starting at 60 plus the margin.
    case vBelow:
        ch = lh + h;
        shapeHeight = ch - lh;
        labelTop = ch - lh + mt;
        labelLeft = ml;
        labelWidth = cw - ml - mr;
        break;
    case vClient:
        shapeHeight = ch;
        labelTop = b + mt;
        break;
    }
    // The first setGeometry served to fix the width for measuring; the top and height that allow
    // for the label are known only now.
    setGeometry(FWXPos, iconTop, cw, ch);
    TheLabel->setGeometry(labelLeft, labelTop, qMax(0, labelWidth), lh);
    // The label fills the inside of the border here. FVLabelHeight is left alone, so step 3 of the
    // next layout sets FWLabelHeight from it again.
    if (FTextVAlign == vClient) {
        FWLabelHeight = ch - 2 * b;
        TheLabel->resize(TheLabel->width(), FWLabelHeight);
    }

    // 10.
    TheLabel->recompute();

    // 11. The bar, placed against the rectangle's height from the icon's top.
    if (FShowProgress) {
        const int barHeight = FWProgressHeight;
        // In a rectangle 60 high with a border of 2, a bar of 10 starts at 25 when centred, at 2
        // when at the top and at 48 when at the bottom.
        int barTop = (FWYWidth - barHeight) / 2;
        if (FProgressVAlign == vlTop)
            barTop = b;
        else if (FProgressVAlign == vlBottom)
            barTop = FWYWidth - barHeight - b;
        TheProgress->setGeometry(b, barTop, qMax(0, cw - 2 * b), barHeight);
    }

    // 12.-14. Heights of the shape and the pictures.
    shapeHeight += penExtra;
    TheShape->setGeometry(shapeLeft, shapeTop, shapeWidth, shapeHeight);
    int imageTop = shapeTop + b;
    int imageHeight = shapeHeight - 2 * b;
    if (FImageCustomPosition) {
        if (FImageCustomYPos > 0)
            imageTop = VirtualToScreenY(FImageCustomYPos, 0, ph);
        if (FImageCustomYWidth > 0)
            imageHeight = VirtualToScreenY(FImageCustomYWidth, 0, ph);
    }
    TheImage->setGeometry(imageLeft, imageTop, qMax(0, imageWidth), qMax(0, imageHeight));
    // The background and TheShine share one rectangle inside the border and ignore the custom
    // position, which moves only TheImage.
    const QRect back(backLeft, shapeTop + b, qMax(0, backWidth), qMax(0, shapeHeight - 2 * b));
    TheBackImage->setGeometry(back);
    TheShine->setGeometry(back);
}

// ---------------------------------------------------------------------------
// Object-change notices

void TTheIcon::AddWindowFields(xml::Node data) const
{
    // Icons are non-native widgets: there is no window handle to give, and a
    // driver reaches the icon through `form` instead.
    xml::WriteString(data, "wndhandle", QStringLiteral("0"));
    xml::WriteString(data, "form", QString::number(m_formValue));
    xml::WriteString(data, "width", QString::number(width()));
    xml::WriteString(data, "height", QString::number(height()));
}

// Returns false without a complete host, when no notice could be made or when something throws;
// otherwise it returns the answer of runNotice.
bool TTheIcon::SendObjectChange(const QString &changeType)
{
    if (!m_host || !m_host->tempNodes || !m_host->runNotice)
        return false;
    try {
        xml::Node data;
        xml::OwnedNode notice = m_host->tempNodes->AddObjChg(DeviceID, IntDriverName, ID,
                                                              changeType, &data);
        if (!notice)
            return false;
        AddWindowFields(data);
        // Keep the host alive through the wait, whatever happens to us.
        const std::shared_ptr<const TIconHost> host = m_host;
        // The icon may be gone when this call returns, so only the local host and notice are used
        // from here on.
        return host->runNotice(notice.node());
    } catch (...) {
        // Notices also run from destructors and event handlers.
        return false;
    }
}

} // namespace korvel
