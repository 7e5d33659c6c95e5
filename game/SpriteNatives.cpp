// The sprite natives: images, fonts, renderers and rects as the guide's script changes them,
// with rects made from script tables. Every object argument is a token of this machine's local
// sequence, looked up among the live objects of its kind (a stale token or one of another kind
// is the argument reader's fatal error, game/ScriptHandle.h).
#include <utility>

#include "game/Guide.h"
#include "game/ScriptHandle.h"
#include "game/SpriteFont.h"
#include "platform/brkLog.h"
#include "script/ScriptMessages.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"

namespace tz {

namespace {

using ImageArg = Handle<SpriteImage>;
using FontArg = Handle<SpriteFont>;
using RendererArg = Handle<SpriteRenderer>;
using RectArg = Handle<SpriteRect>;

// Fills a new table slot by slot. Its integers are copies, so a script that edits the table
// changes no sprite and must pass the values back through a setter.
ScriptObject intTable(HSQUIRRELVM vm, std::initializer_list<std::pair<const char16_t*, int32_t>> slots) {
    ScriptObject table = scriptNewTable(vm);
    for (const auto& slot : slots) table.setSlotInt(slot.first, slot.second);
    return table;
}

ScriptObject sizeTable(HSQUIRRELVM vm, int32_t width, int32_t height) {
    return intTable(vm, {{u"width", width}, {u"height", height}});
}
ScriptObject posTable(HSQUIRRELVM vm, int32_t x, int32_t y) { return intTable(vm, {{u"x", x}, {u"y", y}}); }
ScriptObject posSizeTable(HSQUIRRELVM vm, int32_t x, int32_t y, int32_t width, int32_t height) {
    return intTable(vm, {{u"x", x}, {u"y", y}, {u"width", width}, {u"height", height}});
}

// ---- images, fonts, renderers ----

void spriteDestroyImage(HSQUIRRELVM, ImageArg image) {
    if (image) image->destroy();
}

ScriptObject spriteGetImageSize(HSQUIRRELVM vm, ImageArg image) {
    // No image gives an object made from the VM alone, not a table of zeros, so a missing image
    // isn't mistaken for one of size 0 by 0.
    if (!image) return ScriptObject(vm);
    return sizeTable(vm, static_cast<int32_t>(image->width), static_cast<int32_t>(image->height));
}

ScriptObject spriteDrawImageText(HSQUIRRELVM vm, ImageArg image, FontArg font, const char16_t* text) {
    // The record is tested along with the handles because drawText takes it dereferenced.
    if (!image || !font || !font->record) return ScriptObject(vm);
    int32_t width = 0, height = 0;
    image->drawText(*font->record, text, &width, &height);
    return sizeTable(vm, width, height);
}

void spriteDestroyFont(HSQUIRRELVM, FontArg font) {
    if (font) font->destroy();
}

void spriteDestroyRenderer(HSQUIRRELVM, RendererArg r) {
    if (r) r->destroy();
}

ScriptObject spriteGetRendererSize(HSQUIRRELVM vm, RendererArg r) {
    return r ? sizeTable(vm, r->width, r->height) : ScriptObject(vm);
}

// ---- rect tables ----

struct RectFields {
    // Holds the values of a rect until it exists. The zeros stand for keys the table leaves out,
    // except the map size, which starts as the image's, and the draw size, which follows the map
    // size.
    int32_t level = 0;
    int32_t mapX = 0, mapY = 0, mapWidth = 0, mapHeight = 0;
    int32_t pivotX = 0, pivotY = 0;
    int32_t drawX = 0, drawY = 0, drawWidth = 0, drawHeight = 0;
    float drawRotation = 0.0f;
    int32_t blend = 0;
    // These tell an absent draw size from one given as 0: drawWidth = 0 in the table stays 0 and
    // isn't replaced by mapWidth.
    bool drawWidthSet = false, drawHeightSet = false;
};

// The rect under a base key: a user pointer that is a live rect's token.
SpriteRect* baseRect(const HandleRegistry* registry, const ScriptObject& table, const char16_t* key) {
    // A missing registry and a token that finds no live rect end alike, with a log line and null,
    // and readRectTable then goes on as if the key weren't there.
    void* token = table.getSlotUserPointer(key);
    SpriteRect* rect = registry ? registry->find<SpriteRect>(reinterpret_cast<uintptr_t>(token)) : nullptr;
    if (!rect) brkLogf(BRENK_LOG_ERR, scriptmsg::kCantGetUserPointer, scriptTag);
    return rect;
}

// The keys in their order: each later key overrides what an earlier one set.
RectFields readRectTable(const HandleRegistry* registry, const ScriptObject& table, const SpriteImage& image) {
    // For a 64 by 32 image and a table with only mapWidth = 16 and drawHeight = 8, the map size
    // becomes 16 by 32 and the draw size 16 by 8: the height was given, the width is taken from
    // the map.
    RectFields f;
    f.mapWidth = static_cast<int32_t>(image.width);
    f.mapHeight = static_cast<int32_t>(image.height);
    // Asking hasSlot first keeps an absent key quiet; only a key that is present but names no live
    // rect reaches the log.
    auto base = [&](const char16_t* key) { return table.hasSlot(key) ? baseRect(registry, table, key) : nullptr; };
    auto number = [&](const char16_t* key, int32_t& field) {
        if (table.hasSlot(key)) field = table.getSlotInt(key);
    };
    auto copyMap = [&](const SpriteRect& r) {
        f.mapX = r.mapX, f.mapY = r.mapY, f.mapWidth = r.mapWidth, f.mapHeight = r.mapHeight;
    };
    auto copyPivot = [&](const SpriteRect& r) { f.pivotX = r.pivotX, f.pivotY = r.pivotY; };
    // Both flags are raised because a size copied from a base rect counts as given. Without them
    // the last two steps would replace the base's draw size with the map size.
    auto copyDraw = [&](const SpriteRect& r) {
        f.drawX = r.drawX, f.drawY = r.drawY, f.drawWidth = r.drawWidth, f.drawHeight = r.drawHeight;
        f.drawRotation = r.drawRotation;
        f.drawWidthSet = f.drawHeightSet = true;
    };
    // The whole-rect copy has to come before the partial ones, and those before the plain numbers.
    // With base at level 2, baseLevel at level 5 and level = 1, f.level goes 2, 5, 1.
    if (const SpriteRect* r = base(u"base")) {
        f.level = r->level;
        copyMap(*r);
        copyPivot(*r);
        copyDraw(*r);
        f.blend = r->blend;
    }
    if (const SpriteRect* r = base(u"baseLevel")) f.level = r->level;
    if (const SpriteRect* r = base(u"baseMap")) copyMap(*r);
    if (const SpriteRect* r = base(u"basePivot")) copyPivot(*r);
    if (const SpriteRect* r = base(u"baseDraw")) copyDraw(*r);
    if (const SpriteRect* r = base(u"baseBlend")) f.blend = r->blend;
    number(u"level", f.level);
    number(u"mapX", f.mapX);
    number(u"mapY", f.mapY);
    number(u"mapWidth", f.mapWidth);
    number(u"mapHeight", f.mapHeight);
    number(u"pivotX", f.pivotX);
    number(u"pivotY", f.pivotY);
    number(u"drawX", f.drawX);
    number(u"drawY", f.drawY);
    if (table.hasSlot(u"drawWidth")) f.drawWidth = table.getSlotInt(u"drawWidth"), f.drawWidthSet = true;
    if (table.hasSlot(u"drawHeight")) f.drawHeight = table.getSlotInt(u"drawHeight"), f.drawHeightSet = true;
    // Stored as given, so the table's rotation is in the rect's own radians, while
    // spriteSetRectDrawRotation takes degrees.
    if (table.hasSlot(u"drawRotation")) f.drawRotation = table.getSlotFloat(u"drawRotation");
    number(u"blend", f.blend);
    // These two steps must stay last, as the map size can still change up to the mapWidth and
    // mapHeight keys; a draw size taken earlier would miss that change.
    if (!f.drawWidthSet) f.drawWidth = f.mapWidth;
    if (!f.drawHeightSet) f.drawHeight = f.mapHeight;
    return f;
}

RectArg spriteCreateRect(HSQUIRRELVM vm, RendererArg r, ImageArg image, ScriptObject table) {
    HandleRegistry* registry = handleRegistryOf(vm);
    // Tested before newRect, so a refused call makes no rect. The registry is needed twice, to
    // look up base rects and to begin the new rect's token.
    if (!image || !r || !registry) return nullptr;
    const RectFields f = readRectTable(registry, table, *image);
    // The level is brought into the renderer's levels (below 0 is 0, past the last the last).
    SpriteRect* rect = r->newRect(image.get(), f.level);
    rect->mapX = f.mapX;
    rect->mapY = f.mapY;
    rect->mapWidth = f.mapWidth;
    rect->mapHeight = f.mapHeight;
    rect->pivotX = f.pivotX;
    rect->pivotY = f.pivotY;
    rect->drawX = f.drawX;
    rect->drawY = f.drawY;
    rect->drawWidth = f.drawWidth;
    rect->drawHeight = f.drawHeight;
    rect->drawRotation = f.drawRotation;
    rect->blend = f.blend;
    // The draw, pivot and map fields were written without the setters that mark them, so both
    // marks are raised here; |= keeps whatever flags newRect gave the rect.
    rect->flags |= kSpriteRecomputeCorners | kSpriteRecomputeMap;
    // The token begins once the fields are filled, and it is what the base keys of a later table
    // find this rect by.
    rect->token.begin(*registry, rect);
    return rect;
}

// ---- rects ----

void spriteDestroyRect(HSQUIRRELVM, RectArg r) {
    if (r) r->free();
}

int32_t spriteGetRectLevel(HSQUIRRELVM, RectArg r) {
    return r ? r->level : 0;
}

void spriteSetRectLevel(HSQUIRRELVM, RectArg r, int32_t level) {
    if (r) r->setLevel(level);
}

// Bit is the flag a script switches, Recompute the marks for values that depend on it. Both are
// template arguments, so each instance is a plain function that can be bound without extra data.
// Switching off clears Bit alone, and marks already pending stay.
template <uint32_t Bit, uint32_t Recompute>
void setFlag(HSQUIRRELVM, RectArg r, bool on) {
    if (!r) return;
    r->flags = on ? r->flags | Bit : r->flags & ~Bit;
    r->flags |= Recompute;
}

template <int32_t SpriteRect::*Field>
int32_t getField(HSQUIRRELVM, RectArg r) {
    return r ? (*r).*Field : 0;
}

// Values derived from the field aren't updated here, only marked by Recompute; a field that needs
// no such update passes 0, as blend does.
template <int32_t SpriteRect::*Field, uint32_t Recompute>
void setField(HSQUIRRELVM, RectArg r, int32_t value) {
    if (r) {
        (*r).*Field = value;
        r->flags |= Recompute;
    }
}

// Template arguments and script arguments run in the same order, so swapping A and B at a binding
// would compile and silently swap x and y.
template <int32_t SpriteRect::*A, int32_t SpriteRect::*B, uint32_t Recompute>
void setPair(HSQUIRRELVM, RectArg r, int32_t a, int32_t b) {
    if (r) {
        (*r).*A = a;
        (*r).*B = b;
        r->flags |= Recompute;
    }
}

template <int32_t SpriteRect::*X, int32_t SpriteRect::*Y, int32_t SpriteRect::*W, int32_t SpriteRect::*H,
          uint32_t Recompute>
void setPosSize(HSQUIRRELVM, RectArg r, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (r) {
        (*r).*X = x;
        (*r).*Y = y;
        (*r).*W = w;
        (*r).*H = h;
        r->flags |= Recompute;
    }
}

// Differs from getSize in slot names alone: x and y here, width and height there. A size bound
// through getPos would still compile, but scripts would find the wrong keys.
template <int32_t SpriteRect::*A, int32_t SpriteRect::*B>
ScriptObject getPos(HSQUIRRELVM vm, RectArg r) {
    return r ? posTable(vm, (*r).*A, (*r).*B) : ScriptObject(vm);
}

template <int32_t SpriteRect::*A, int32_t SpriteRect::*B>
ScriptObject getSize(HSQUIRRELVM vm, RectArg r) {
    return r ? sizeTable(vm, (*r).*A, (*r).*B) : ScriptObject(vm);
}

template <int32_t SpriteRect::*X, int32_t SpriteRect::*Y, int32_t SpriteRect::*W, int32_t SpriteRect::*H>
ScriptObject getPosSize(HSQUIRRELVM vm, RectArg r) {
    return r ? posSizeTable(vm, (*r).*X, (*r).*Y, (*r).*W, (*r).*H) : ScriptObject(vm);
}

// The factor is 180/pi, so a stored 1.5707964 reads back as about 90. Float rounding means a value
// set in degrees may not come back bit for bit.
float spriteGetRectDrawRotation(HSQUIRRELVM, RectArg r) {
    return r ? r->drawRotation * 57.29578f : 0.0f;
}

void spriteSetRectDrawRotation(HSQUIRRELVM, RectArg r, float degrees) {
    if (r) {
        // The factor is pi/180, so 90 degrees is stored as about 1.5708. Corners alone are marked,
        // since no map field changes.
        r->drawRotation = degrees * 0.017453292f;
        r->flags |= kSpriteRecomputeCorners;
    }
}

void spriteSetRectColor(HSQUIRRELVM, RectArg r, float red, float green, float blue) {
    if (r) r->setColor(red, green, blue);
}

void spriteSetRectAlpha(HSQUIRRELVM, RectArg r, float alpha) {
    if (r) r->setAlpha(alpha);
}

// Passes no recompute mark, as switching a rect on or off changes none of its corner or map
// fields.
void spriteSetRectEnable(HSQUIRRELVM vm, RectArg r, bool on) { setFlag<kSpriteEnabled, 0>(vm, r, on); }

// Pivot, draw and rotation changes mark the corners, map changes mark the map. A new binding with
// the wrong mark would store its value without asking for the update that depends on it.
constexpr uint32_t kCorners = kSpriteRecomputeCorners, kMap = kSpriteRecomputeMap;
using R = SpriteRect;

} // namespace

namespace {

// One list serves two kinds of root: a script object that binds the functions and a NativeNames
// that collects their names. A native added here therefore shows up in both, and Root needs no
// more than a bindFunction that can be chained.
template <class Root>
void bindSpriteApi(Root& root) {
    root.bindFunction(u"spriteDestroyImage", spriteDestroyImage)
        .bindFunction(u"spriteGetImageSize", spriteGetImageSize)
        .bindFunction(u"spriteDrawImageText", spriteDrawImageText)
        .bindFunction(u"spriteDestroyFont", spriteDestroyFont)
        .bindFunction(u"spriteDestroyRenderer", spriteDestroyRenderer)
        .bindFunction(u"spriteGetRendererSize", spriteGetRendererSize)
        .bindFunction(u"spriteCreateRect", spriteCreateRect)
        .bindFunction(u"spriteDestroyRect", spriteDestroyRect)
        .bindFunction(u"spriteGetRectLevel", spriteGetRectLevel)
        .bindFunction(u"spriteSetRectLevel", spriteSetRectLevel)
        .bindFunction(u"spriteSetRectEnable", spriteSetRectEnable)
        .bindFunction(u"spriteGetRectPivotX", getField<&R::pivotX>)
        .bindFunction(u"spriteSetRectPivotX", setField<&R::pivotX, kCorners>)
        .bindFunction(u"spriteGetRectPivotY", getField<&R::pivotY>)
        .bindFunction(u"spriteSetRectPivotY", setField<&R::pivotY, kCorners>)
        .bindFunction(u"spriteGetRectPivotPos", getPos<&R::pivotX, &R::pivotY>)
        .bindFunction(u"spriteSetRectPivotPos", setPair<&R::pivotX, &R::pivotY, kCorners>)
        .bindFunction(u"spriteSetRectDrawReverseX", setFlag<kSpriteDrawReverseX, kCorners>)
        .bindFunction(u"spriteSetRectDrawReverseY", setFlag<kSpriteDrawReverseY, kCorners>)
        .bindFunction(u"spriteGetRectDrawX", getField<&R::drawX>)
        .bindFunction(u"spriteSetRectDrawX", setField<&R::drawX, kCorners>)
        .bindFunction(u"spriteGetRectDrawY", getField<&R::drawY>)
        .bindFunction(u"spriteSetRectDrawY", setField<&R::drawY, kCorners>)
        .bindFunction(u"spriteGetRectDrawPos", getPos<&R::drawX, &R::drawY>)
        .bindFunction(u"spriteSetRectDrawPos", setPair<&R::drawX, &R::drawY, kCorners>)
        .bindFunction(u"spriteGetRectDrawWidth", getField<&R::drawWidth>)
        .bindFunction(u"spriteSetRectDrawWidth", setField<&R::drawWidth, kCorners>)
        .bindFunction(u"spriteGetRectDrawHeight", getField<&R::drawHeight>)
        .bindFunction(u"spriteSetRectDrawHeight", setField<&R::drawHeight, kCorners>)
        .bindFunction(u"spriteGetRectDrawSize", getSize<&R::drawWidth, &R::drawHeight>)
        .bindFunction(u"spriteSetRectDrawSize", setPair<&R::drawWidth, &R::drawHeight, kCorners>)
        .bindFunction(u"spriteGetRectDrawPosSize", getPosSize<&R::drawX, &R::drawY, &R::drawWidth, &R::drawHeight>)
        .bindFunction(u"spriteSetRectDrawPosSize",
                      setPosSize<&R::drawX, &R::drawY, &R::drawWidth, &R::drawHeight, kCorners>)
        .bindFunction(u"spriteGetRectDrawRotation", spriteGetRectDrawRotation)
        .bindFunction(u"spriteSetRectDrawRotation", spriteSetRectDrawRotation)
        .bindFunction(u"spriteSetRectMapReverseX", setFlag<kSpriteMapReverseX, kMap>)
        .bindFunction(u"spriteSetRectMapReverseY", setFlag<kSpriteMapReverseY, kMap>)
        .bindFunction(u"spriteGetRectMapX", getField<&R::mapX>)
        .bindFunction(u"spriteSetRectMapX", setField<&R::mapX, kMap>)
        .bindFunction(u"spriteGetRectMapY", getField<&R::mapY>)
        .bindFunction(u"spriteSetRectMapY", setField<&R::mapY, kMap>)
        .bindFunction(u"spriteGetRectMapPos", getPos<&R::mapX, &R::mapY>)
        .bindFunction(u"spriteSetRectMapPos", setPair<&R::mapX, &R::mapY, kMap>)
        .bindFunction(u"spriteGetRectMapWidth", getField<&R::mapWidth>)
        .bindFunction(u"spriteSetRectMapWidth", setField<&R::mapWidth, kMap>)
        .bindFunction(u"spriteGetRectMapHeight", getField<&R::mapHeight>)
        .bindFunction(u"spriteSetRectMapHeight", setField<&R::mapHeight, kMap>)
        .bindFunction(u"spriteGetRectMapSize", getSize<&R::mapWidth, &R::mapHeight>)
        .bindFunction(u"spriteSetRectMapSize", setPair<&R::mapWidth, &R::mapHeight, kMap>)
        .bindFunction(u"spriteGetRectMapPosSize", getPosSize<&R::mapX, &R::mapY, &R::mapWidth, &R::mapHeight>)
        .bindFunction(u"spriteSetRectMapPosSize", setPosSize<&R::mapX, &R::mapY, &R::mapWidth, &R::mapHeight, kMap>)
        .bindFunction(u"spriteSetRectColor", spriteSetRectColor)
        .bindFunction(u"spriteSetRectAlpha", spriteSetRectAlpha)
        .bindFunction(u"spriteGetRectBlend", getField<&R::blend>)
        .bindFunction(u"spriteSetRectBlend", setField<&R::blend, 0>);
}

} // namespace

void registerSpriteApi(ScriptObject& root) { bindSpriteApi(root); }

// Runs the same binding over a collector in place of a script root, so the names can be had
// without a VM.
std::vector<std::u16string> spriteApiNames() {
    NativeNames names;
    bindSpriteApi(names);
    return names.names;
}

} // namespace tz
