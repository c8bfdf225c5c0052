// Reading an object element into an icon, custom-object start and the
// object states of icons.
#include "screen/iconlist.h"

#include "core/common/align.h"
#include "core/common/colors.h"
#include "core/common/status.h"
#include "core/common/textformat.h"
#include "core/config/nodehelpers.h"
#include "core/drivers/tempnodes.h"
#include "screen/htmllabel.h"
#include "screen/iconimage.h"
#include "screen/theicon.h"

namespace korvel {

namespace {

// Fallbacks where an element names no colour: black for text and progress captions, white for what
// lies behind them.
constexpr TColor kBlack = 0x000000;
constexpr TColor kWhite = 0xFFFFFF;

// A colour setting: missing, empty or not a colour value gives `def`.
TColor ReadColor(xml::Node node, std::string_view name, TColor def)
{
    // A false `ok` discards the colour that was read; one that passes still goes through
    // ColorOrDefault with the same `def`.
    bool ok = true;
    const TColor color = ColorFromNameChecked(xml::ReadString(node, name), &ok);
    return ok ? ColorOrDefault(color, def) : def;
}

// Looks at direct children only and passes over text and comments, so an element holding nothing
// but line breaks counts as empty.
bool HasChildElements(xml::Node node)
{
    for (xml::Node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            return true;
    return false;
}

// "bold|italic" and the like; other words are ignored.
TFontStyles ParseStyle(const QString &text)
{
    // Starts from no style, so the words found are the whole result: "bold | italic" gives fsBold
    // and fsItalic, an empty text gives 0.
    TFontStyles style = 0;
    for (const QString &part : text.split(QLatin1Char('|'))) {
        const QString word = part.trimmed();
        if (xml::SameText(word, QStringLiteral("bold")))
            style |= fsBold;
        else if (xml::SameText(word, QStringLiteral("italic")))
            style |= fsItalic;
        else if (xml::SameText(word, QStringLiteral("underline")))
            style |= fsUnderline;
        else if (xml::SameText(word, QStringLiteral("strikeout")))
            style |= fsStrikeOut;
    }
    return style;
}

// Completes an element name: "iconshine" with osHigh is looked up as "iconshinehi". States other
// than osHigh and osDis add nothing and so read the plain element.
const char *StateSuffix(TObjectState state)
{
    switch (state) {
    case osHigh: return "hi";
    case osDis: return "ds";
    default: return "";
    }
}

// A missing host and a failed load both end in PrepareEmptyImg. Neither is reported, and showing
// the layer is left to the caller.
void LoadOrPlaceholder(const TIconHost *host, TIconImage *layer, xml::Node element)
{
    QImage picture;
    if (host && LoadPictureFromNode(element, picture, host->picPath, host->ObjectList()))
        layer->setImage(picture);
    else
        PrepareEmptyImg(layer);
}

// A background or shine picture: a missing element shows the screen's
// standard picture of the state, an empty one hides the layer.
void ApplyLayerElement(const TIconHost *host, TIconImage *layer, xml::Node element,
                       TStdPicture kind, TObjectState state)
{
    if (!element) {
        // No host counts as no standard picture, so the layer is hidden instead of keeping the
        // picture of an earlier state.
        const QImage standard = host ? host->StandardPicture(kind, state) : QImage();
        if (standard.isNull()) {
            layer->hide();
        } else {
            layer->setImage(standard);
            layer->show();
        }
        return;
    }
    if (!HasChildElements(element)) {
        layer->hide();
        return;
    }
    layer->show();
    LoadOrPlaceholder(host, layer, element);
}

void ReadText(TTheIcon *icon, xml::Node text)
{
    // Without a text element only the visibility and the vertical alignment change; the other
    // label settings keep their values from an earlier read.
    if (!text) {
        icon->TheLabel->hide();
        icon->SetTextVAlign(vUndef);
        return;
    }
    icon->TheLabel->show();
    // Settings that the element lacks go back to their defaults, so a second read leaves nothing
    // over from the first. The style further down differs: without a style element the icon keeps
    // the one it has.
    icon->SetIconText(ReadChildText(text, "content"));
    icon->SetTextHAlign(StrToHAlign(xml::ReadString(text, "halign", QStringLiteral("center"))));
    const TVAlign valign = StrToVAlign(xml::ReadString(text, "valign", QStringLiteral("below")));
    icon->SetTextVAlign(valign);
    icon->SetTextVSize(xml::ReadInteger(text, "size", 1000));
    icon->SetLabelLeftMargin(xml::ReadInteger(text, "leftmargin", 0));
    icon->SetLabelRightMargin(xml::ReadInteger(text, "rightmargin", 0));
    icon->SetLabelTopMargin(xml::ReadInteger(text, "topmargin", 0));
    icon->SetLabelBottomMargin(xml::ReadInteger(text, "bottommargin", 0));
    icon->SetLabelEllipsis(xml::ReadBool(text, "ellipsis", true));
    icon->SetTextColor(ReadColor(text, "fgcolor", kBlack));
    icon->SetTextBorder(xml::ReadInteger(text, "border", 0));
    icon->SetTextBgColor(ReadColor(text, "bgcolor", kWhite));
    icon->SetTextFace(xml::ReadString(text, "face", QStringLiteral("Arial")));
    icon->SetLabelVAlign(StrToLVAlign(xml::ReadString(text, "textvalign", QStringLiteral("middle"))));
    if (xml::Node style = xml::Child(text, "style"))
        icon->SetTextStyle(ParseStyle(xml::Text(style)));
    // With vClient a given labelheight is ignored and 0 is passed; other alignments take the
    // element's value, or 0 when it has none.
    icon->SetVirtualLabelHeight(valign == vClient ? 0 : xml::ReadInteger(text, "labelheight", 0));
}

void ReadProgress(TTheIcon *icon, xml::Node progress)
{
    // Only switches the bar off; the range, position and colours of an earlier read stay stored.
    if (!progress) {
        icon->SetShowProgress(false);
        return;
    }
    icon->SetProgressMin(xml::ReadInteger(progress, "min", 0));
    icon->SetProgressMax(xml::ReadInteger(progress, "max", 100));
    icon->SetProgressPos(xml::ReadInteger(progress, "pos", 0));
    icon->SetProgressFontColor(ReadColor(progress, "fontcol", kBlack));
    icon->SetProgressVAlign(StrToLVAlign(xml::ReadString(progress, "valign", QStringLiteral("middle"))));
    icon->SetVirtualProgressHeight(xml::ReadInteger(progress, "height", 1000));
    icon->SetShowProgressProz(xml::ReadBool(progress, "showpercentage", true));
    icon->SetShowProgressPos(xml::ReadBool(progress, "showposition", true));
    icon->SetShowProgressGradient(xml::ReadBool(progress, "showgradient", true));
    icon->SetProgressStacked(xml::ReadBool(progress, "stacked", false));
    icon->SetProgressLev1(xml::ReadInteger(progress, "level1", 70));
    icon->SetProgressLev2(xml::ReadInteger(progress, "level2", 90));
    // The same colour pairs that the TLevelBar constructor sets, written as RGB and converted
    // because the setters are given TColor values. Changing them only here would make an icon's
    // bar differ from a bar on its own.
    static const uint32_t from[] = {0x00FF00, 0xFFFF00, 0xFFA953, 0xFF0000};
    static const uint32_t to[] = {0xE1FFE1, 0xFFFFCA, 0xFFD3A8, 0xFFCACA};
    static const char *const names[][2] = {{"level0col", "level0colto"}, {"level1col", "level1colto"},
                                           {"level2col", "level2colto"}, {"level3col", "level3colto"}};
    // The names and both colour tables share the level as index: level 2 reads "level2col" and
    // falls back to 0xFFA953.
    for (int level = 0; level < 4; ++level) {
        icon->SetProgressLevCol(level, ReadColor(progress, names[level][0], RgbToColor(from[level])));
        icon->SetProgressLevColTo(level, ReadColor(progress, names[level][1], RgbToColor(to[level])));
    }
    // Comes last, when the bar has its range and colours. With "visible" false all of them have
    // still been stored.
    icon->SetShowProgress(xml::ReadBool(progress, "visible", true));
}

void ReadPicture(TTheIcon *icon, xml::Node img)
{
    if (!img) {
        icon->TheImage->hide();
        return;
    }
    // The layout settings go in before the picture is loaded, so they are current even when
    // loading fails and the placeholder is used.
    icon->SetPictureProp(xml::ReadBool(img, "proportional", false));
    icon->SetImageCustomPosition(xml::ReadBool(img, "customposition", false));
    icon->SetImageCustomXPos(xml::ReadInteger(img, "xpos", -1));
    icon->SetImageCustomYPos(xml::ReadInteger(img, "ypos", -1));
    icon->SetImageCustomXWidth(xml::ReadInteger(img, "xwidth", -1));
    icon->SetImageCustomYWidth(xml::ReadInteger(img, "ywidth", -1));
    icon->TheImage->show();
    const TIconHost *host = icon->Host().get();
    QImage picture;
    if (host && LoadPictureFromNode(img, picture, host->picPath, host->ObjectList())) {
        icon->TheImage->setImage(picture);
        return;
    }
    // Unlike LoadOrPlaceholder, this reports the failure with the icon's ID; a missing host ends
    // up here as well.
    AddStatus(FormatText(QStringLiteral("Warning: Image of object \"%s\" not loaded!"), {icon->ID}));
    PrepareEmptyImg(icon->TheImage);
}

} // namespace

// After false the icon cannot be taken as unchanged: readObject may have stored new coordinates
// already, and starting a custom object may even have deleted the icon.
bool TIconList::UpdateItem(int index, xml::Node objectNode)
{
    TTheIcon *icon = Items(index);
    if (!icon || !objectNode)
        return false;
    return readObject(icon, objectNode);
}

bool TIconList::readObject(TTheIcon *icon, xml::Node objectNode)
{
    icon->SetVirtualXPos(xml::ReadInteger(objectNode, "xpos", kUnsetCoord));
    icon->SetVirtualXWidth(xml::ReadInteger(objectNode, "xwidth", kUnsetCoord));
    icon->SetVirtualYPos(xml::ReadInteger(objectNode, "ypos", kUnsetCoord));
    icon->SetVirtualYWidth(xml::ReadInteger(objectNode, "ywidth", kUnsetCoord));
    // All four coordinates are required. They are stored before this test, so a node with only
    // "xpos" overwrites the icon's coordinates and then returns false, with its layers untouched.
    if (icon->VirtualXPos() == kUnsetCoord || icon->VirtualXWidth() == kUnsetCoord
        || icon->VirtualYPos() == kUnsetCoord || icon->VirtualYWidth() == kUnsetCoord)
        return false;

    icon->SetIconBorder(xml::ReadInteger(objectNode, "border", 0));
    icon->SetIconColor(ReadColor(objectNode, "bgcolor", kWhite));

    // A plain pointer will do, as it is used only for the next two layers, before
    // startCustomObject runs callbacks that may replace the host.
    const TIconHost *host = m_host.get();
    ApplyLayerElement(host, icon->TheBackImage, xml::Child(objectNode, "iconbackground"),
                      TStdPicture::Background, osNorm);
    ApplyLayerElement(host, icon->TheShine, xml::Child(objectNode, "iconshine"),
                      TStdPicture::Shine, osNorm);
    ReadText(icon, xml::Child(objectNode, "text"));
    ReadProgress(icon, xml::Child(objectNode, "progress"));
    ReadPicture(icon, xml::Child(objectNode, "img"));

    // Starting a custom object can run host code that deletes the icon or this list. Both pointers
    // must be set before the call and checked after it, since startCustomObject returns nothing
    // that would tell.
    QPointer<TIconList> self(this);
    QPointer<TTheIcon> guard(icon);
    if (xml::Node custom = xml::Child(objectNode, "custom")) {
        startCustomObject(icon, objectNode, custom);
        if (!self || !guard)
            return false;
    }
    // Has to follow the steps above, because the disabled state replaces pictures and colours they
    // have just set for the normal state. A missing "fireenable" counts as enabled.
    if (!xml::ReadBool(objectNode, "fireenable", true))
        applyDisabledState(icon);
    return true;
}

// Marks the icon as a custom object, sends its driver a "create" notice and, when that is not
// accepted, runs "oncustomerror" and takes the mark back. If the host has no tempNodes, or no
// notice is made, it returns early and the mark stays.
void TIconList::startCustomObject(TTheIcon *icon, xml::Node objectNode, xml::Node custom)
{
    icon->IsCustomObj = true;
    const TIconHost *host = m_host.get();
    bool served = false;
    if (xml::AttributeIs(custom, "type", "driver")) {
        icon->DeviceID = xml::ReadString(custom, "device");
        icon->IntDriverName.clear();
        // The notice goes to a command device, so the device number decides
        // whether anyone takes it.
        bool ok = false;
        // Text that is not a number leaves `ok` false and so counts as not served, without the
        // host being asked.
        const int device = xml::ToInteger(icon->DeviceID.trimmed(), &ok);
        served = ok && host && host->isDeviceServed && host->isDeviceServed(device);
    } else if (xml::AttributeIs(custom, "type", "intdriver")) {
        icon->IntDriverName = xml::ReadString(custom, "driver");
        icon->DeviceID.clear();
        // A host without this callback counts as not having the driver. For any other type
        // `served` stays false and both driver fields keep their earlier values.
        served = host && host->isIntDriverLoaded && host->isIntDriverLoaded(icon->IntDriverName);
    }
    if (!host || !host->tempNodes)
        return;
    xml::Node data;
    xml::OwnedNode notice = host->tempNodes->AddObjChg(icon->DeviceID, icon->IntDriverName,
                                                        icon->ID, QStringLiteral("create"), &data);
    if (!notice)
        return;

    // The host may be replaced while the notice and the error list wait.
    const std::shared_ptr<const TIconHost> keep = m_host;
    // `keep` holds the host and its callbacks alive, while this only tells whether the icon still
    // exists. It must be set before the first callback runs.
    QPointer<TTheIcon> guard(icon);
    bool ok = false;
    // An object that nobody serves skips the call and reaches the error handling with `ok` false,
    // just like a refused notice.
    if (served && keep->runNotice) {
        icon->AddWindowFields(data);
        // An exception counts as a refusal, so that the error list and the reset below still take
        // place.
        try {
            ok = keep->runNotice(notice.node());
        } catch (...) {
            ok = false;
        }
    }
    // On success the mark and the driver fields stay; with the icon gone there is nothing left to
    // reset.
    if (!guard || ok)
        return;
    if (keep->runObjectList) {
        // Whatever the list throws is dropped here, since the icon still has to be reset
        // afterwards.
        try {
            keep->runObjectList(objectNode, QStringLiteral("oncustomerror"));
        } catch (...) {
        }
    }
    // The object list can delete the icon too, so the check made before it no longer holds.
    if (!guard)
        return;
    // From here the icon is an ordinary one again, and readObject carries on with it as such.
    icon->IsCustomObj = false;
    icon->DeviceID.clear();
    icon->IntDriverName.clear();
}

// The methods called here read icon->ObjectNode and not a node handed to them, so it has to be set
// before this runs.
void TIconList::applyDisabledState(TTheIcon *icon)
{
    showPicture(icon, osDis);
    showStatePicture(icon, osDis, false);
    showStatePicture(icon, osDis, true);
    showTextColors(icon, osDis);
}

// ---------------------------------------------------------------------------
// Object states

void TIconList::showPicture(TTheIcon *icon, TObjectState state)
{
    const xml::Node object = icon->ObjectNode;
    if (state == osNorm || state == osHigh) {
        const xml::Node img = xml::Child(object, "img");
        if (!img) {
            icon->TheImage->hide();
            return;
        }
        icon->TheImage->show();
        LoadOrPlaceholder(m_host.get(), icon->TheImage, img);
        return;
    }
    if (state != osDis)
        return;
    const xml::Node imgds = xml::Child(object, "imgds");
    if (imgds) {
        icon->TheImage->show();
        // Once the element exists, a picture that fails to load gives the placeholder and does not
        // fall back to "img".
        LoadOrPlaceholder(m_host.get(), icon->TheImage, imgds);
    } else if (!icon->TheImage->isHidden()) {
        // Without "imgds" the picture already shown stays in place. A hidden image layer gives no
        // warning, as there is no picture to replace.
        AddStatus(FormatText(QStringLiteral("Warning: no disabled image for \"%s\""), {icon->ID}));
    }
}

void TIconList::showStatePicture(TTheIcon *icon, TObjectState state, bool shine)
{
    if (state == oSUnkn)
        return;
    // osDis with `shine` false gives "iconbackgroundds". If that element is missing,
    // ApplyLayerElement takes the screen's standard picture for the state, not the icon's own
    // normal background.
    const std::string name = std::string(shine ? "iconshine" : "iconbackground") + StateSuffix(state);
    ApplyLayerElement(m_host.get(), shine ? icon->TheShine : icon->TheBackImage,
                      xml::Child(icon->ObjectNode, name),
                      shine ? TStdPicture::Shine : TStdPicture::Background, state);
}

void TIconList::showTextColors(TTheIcon *icon, TObjectState state)
{
    const xml::Node text = xml::Child(icon->ObjectNode, "text");
    if (!text || state == oSUnkn)
        return;
    // The normal colours come first because they are the fallback for the other states: osHigh
    // without "fgcolorhi" uses "fgcolor", and black if that is missing too.
    TColor fg = ReadColor(text, "fgcolor", kBlack);
    TColor bg = ReadColor(text, "bgcolor", kWhite);
    if (state == osHigh) {
        fg = ReadColor(text, "fgcolorhi", fg);
        bg = ReadColor(text, "bgcolorhi", bg);
    } else if (state == osDis) {
        fg = ReadColor(text, "fgcolords", fg);
        bg = ReadColor(text, "bgcolords", bg);
    }
    icon->SetTextColor(fg);
    icon->SetTextBgColor(bg);
    icon->UpdateFontProps();
}

// False only means that there is no such icon; a state for which nothing changes still gives true.
// The three methods below keep the same rule.
bool TIconList::SetIconImage(int index, TObjectState state)
{
    TTheIcon *icon = Items(index);
    if (!icon)
        return false;
    showPicture(icon, state);
    return true;
}

bool TIconList::SetIconBackImage(int index, TObjectState state)
{
    TTheIcon *icon = Items(index);
    if (!icon)
        return false;
    showStatePicture(icon, state, false);
    return true;
}

bool TIconList::SetIconShineImage(int index, TObjectState state)
{
    TTheIcon *icon = Items(index);
    if (!icon)
        return false;
    showStatePicture(icon, state, true);
    return true;
}

// Also true for an icon without a text element, where showTextColors returns before it sets a
// colour.
bool TIconList::SetTextColor(int index, TObjectState state)
{
    TTheIcon *icon = Items(index);
    if (!icon)
        return false;
    showTextColors(icon, state);
    return true;
}

} // namespace korvel
