// The sprite natives: images, fonts, renderers and rects as the guide's script changes them,
// with rects made from script tables. Every object argument is a token of the guide's own,
// looked up among the live objects of its kind; a stale token or one of another kind is the
// argument reader's fatal error.
#include <utility>

#include "game/Guide.h"
#include "game/SpriteFont.h"
#include "platform/brkLog.h"
#include "script/ScriptMessages.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"

namespace tz {

namespace {

Guide* guideOf(HSQUIRRELVM vm) {
    ScriptOwner* owner = ScriptVM::ownerOf(vm);
    return owner ? static_cast<Guide*>(owner->ownerB) : nullptr;
}

// The object of kind T behind the argument at the stack index.
template <class T>
T* arg(HSQUIRRELVM vm, const void* token, int32_t index) {
    Guide* g = guideOf(vm);
    T* object = g ? g->handles.find<T>(token) : nullptr;
    if (!object) brkLogf(BRENK_LOG_ERR, scriptmsg::kGetUserPointer, scriptTag, index);
    return object;
}

SpriteRect* rectArg(HSQUIRRELVM vm, const void* token) { return arg<SpriteRect>(vm, token, 2); }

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

void spriteDestroyImage(HSQUIRRELVM vm, void* p) {
    if (SpriteImage* image = arg<SpriteImage>(vm, p, 2)) image->destroy();
}

ScriptObject spriteGetImageSize(HSQUIRRELVM vm, void* p) {
    SpriteImage* image = arg<SpriteImage>(vm, p, 2);
    if (!image) return ScriptObject(vm);
    return sizeTable(vm, static_cast<int32_t>(image->width), static_cast<int32_t>(image->height));
}

ScriptObject spriteDrawImageText(HSQUIRRELVM vm, void* p, void* f, const char16_t* text) {
    SpriteFont* font = arg<SpriteFont>(vm, f, 3);
    SpriteImage* image = arg<SpriteImage>(vm, p, 2);
    if (!image || !font || !font->record) return ScriptObject(vm);
    int32_t width = 0, height = 0;
    image->drawText(*font->record, text, &width, &height);
    return sizeTable(vm, width, height);
}

void spriteDestroyFont(HSQUIRRELVM vm, void* p) {
    if (SpriteFont* font = arg<SpriteFont>(vm, p, 2)) font->destroy();
}

void spriteDestroyRenderer(HSQUIRRELVM vm, void* p) {
    if (SpriteRenderer* r = arg<SpriteRenderer>(vm, p, 2)) r->destroy();
}

ScriptObject spriteGetRendererSize(HSQUIRRELVM vm, void* p) {
    SpriteRenderer* r = arg<SpriteRenderer>(vm, p, 2);
    return r ? sizeTable(vm, r->width, r->height) : ScriptObject(vm);
}

// ---- rect tables ----

struct RectFields {
    int32_t level = 0;
    int32_t mapX = 0, mapY = 0, mapWidth = 0, mapHeight = 0;
    int32_t pivotX = 0, pivotY = 0;
    int32_t drawX = 0, drawY = 0, drawWidth = 0, drawHeight = 0;
    float drawRotation = 0.0f;
    int32_t blend = 0;
    bool drawWidthSet = false, drawHeightSet = false;
};

// The rect under a base key: a user pointer that is a live rect's token.
SpriteRect* baseRect(const Guide& guide, const ScriptObject& table, const char16_t* key) {
    void* token = table.getSlotUserPointer(key);
    SpriteRect* rect = guide.handles.find<SpriteRect>(token);
    if (!rect) brkLogf(BRENK_LOG_ERR, scriptmsg::kCantGetUserPointer, scriptTag);
    return rect;
}

// The keys in their order: each later key overrides what an earlier one set.
RectFields readRectTable(const Guide& guide, const ScriptObject& table, const SpriteImage& image) {
    RectFields f;
    f.mapWidth = static_cast<int32_t>(image.width);
    f.mapHeight = static_cast<int32_t>(image.height);
    auto base = [&](const char16_t* key) { return table.hasSlot(key) ? baseRect(guide, table, key) : nullptr; };
    auto number = [&](const char16_t* key, int32_t& field) {
        if (table.hasSlot(key)) field = table.getSlotInt(key);
    };
    auto copyMap = [&](const SpriteRect& r) {
        f.mapX = r.mapX, f.mapY = r.mapY, f.mapWidth = r.mapWidth, f.mapHeight = r.mapHeight;
    };
    auto copyPivot = [&](const SpriteRect& r) { f.pivotX = r.pivotX, f.pivotY = r.pivotY; };
    auto copyDraw = [&](const SpriteRect& r) {
        f.drawX = r.drawX, f.drawY = r.drawY, f.drawWidth = r.drawWidth, f.drawHeight = r.drawHeight;
        f.drawRotation = r.drawRotation;
        f.drawWidthSet = f.drawHeightSet = true;
    };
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
    if (table.hasSlot(u"drawRotation")) f.drawRotation = table.getSlotFloat(u"drawRotation");
    number(u"blend", f.blend);
    if (!f.drawWidthSet) f.drawWidth = f.mapWidth;
    if (!f.drawHeightSet) f.drawHeight = f.mapHeight;
    return f;
}

void* spriteCreateRect(HSQUIRRELVM vm, void* rp, void* ip, ScriptObject table) {
    SpriteImage* image = arg<SpriteImage>(vm, ip, 3);
    SpriteRenderer* r = arg<SpriteRenderer>(vm, rp, 2);
    Guide* guide = guideOf(vm);
    if (!image || !r || !guide) return nullptr;
    const RectFields f = readRectTable(*guide, table, *image);
    // The level is brought into the renderer's levels (below 0 is 0, past the last the last).
    SpriteRect* rect = r->newRect(image, f.level);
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
    rect->flags |= kSpriteRecomputeCorners | kSpriteRecomputeMap;
    return guide->handles.issue(rect);
}

// ---- rects ----

void spriteDestroyRect(HSQUIRRELVM vm, void* p) {
    if (SpriteRect* r = rectArg(vm, p)) r->free();
}

int32_t spriteGetRectLevel(HSQUIRRELVM vm, void* p) {
    SpriteRect* r = rectArg(vm, p);
    return r ? r->level : 0;
}

void spriteSetRectLevel(HSQUIRRELVM vm, void* p, int32_t level) {
    if (SpriteRect* r = rectArg(vm, p)) r->setLevel(level);
}

template <uint32_t Bit, uint32_t Recompute>
void setFlag(HSQUIRRELVM vm, void* p, bool on) {
    SpriteRect* r = rectArg(vm, p);
    if (!r) return;
    r->flags = on ? r->flags | Bit : r->flags & ~Bit;
    r->flags |= Recompute;
}

template <int32_t SpriteRect::*Field>
int32_t getField(HSQUIRRELVM vm, void* p) {
    SpriteRect* r = rectArg(vm, p);
    return r ? r->*Field : 0;
}

template <int32_t SpriteRect::*Field, uint32_t Recompute>
void setField(HSQUIRRELVM vm, void* p, int32_t value) {
    if (SpriteRect* r = rectArg(vm, p)) {
        r->*Field = value;
        r->flags |= Recompute;
    }
}

template <int32_t SpriteRect::*A, int32_t SpriteRect::*B, uint32_t Recompute>
void setPair(HSQUIRRELVM vm, void* p, int32_t a, int32_t b) {
    if (SpriteRect* r = rectArg(vm, p)) {
        r->*A = a;
        r->*B = b;
        r->flags |= Recompute;
    }
}

template <int32_t SpriteRect::*X, int32_t SpriteRect::*Y, int32_t SpriteRect::*W, int32_t SpriteRect::*H,
          uint32_t Recompute>
void setPosSize(HSQUIRRELVM vm, void* p, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (SpriteRect* r = rectArg(vm, p)) {
        r->*X = x;
        r->*Y = y;
        r->*W = w;
        r->*H = h;
        r->flags |= Recompute;
    }
}

template <int32_t SpriteRect::*A, int32_t SpriteRect::*B>
ScriptObject getPos(HSQUIRRELVM vm, void* p) {
    SpriteRect* r = rectArg(vm, p);
    return r ? posTable(vm, r->*A, r->*B) : ScriptObject(vm);
}

template <int32_t SpriteRect::*A, int32_t SpriteRect::*B>
ScriptObject getSize(HSQUIRRELVM vm, void* p) {
    SpriteRect* r = rectArg(vm, p);
    return r ? sizeTable(vm, r->*A, r->*B) : ScriptObject(vm);
}

template <int32_t SpriteRect::*X, int32_t SpriteRect::*Y, int32_t SpriteRect::*W, int32_t SpriteRect::*H>
ScriptObject getPosSize(HSQUIRRELVM vm, void* p) {
    SpriteRect* r = rectArg(vm, p);
    return r ? posSizeTable(vm, r->*X, r->*Y, r->*W, r->*H) : ScriptObject(vm);
}

float spriteGetRectDrawRotation(HSQUIRRELVM vm, void* p) {
    SpriteRect* r = rectArg(vm, p);
    return r ? r->drawRotation * 57.29578f : 0.0f;
}

void spriteSetRectDrawRotation(HSQUIRRELVM vm, void* p, float degrees) {
    if (SpriteRect* r = rectArg(vm, p)) {
        r->drawRotation = degrees * 0.017453292f;
        r->flags |= kSpriteRecomputeCorners;
    }
}

void spriteSetRectColor(HSQUIRRELVM vm, void* p, float red, float green, float blue) {
    if (SpriteRect* r = rectArg(vm, p)) r->setColor(red, green, blue);
}

void spriteSetRectAlpha(HSQUIRRELVM vm, void* p, float alpha) {
    if (SpriteRect* r = rectArg(vm, p)) r->setAlpha(alpha);
}

void spriteSetRectEnable(HSQUIRRELVM vm, void* p, bool on) { setFlag<kSpriteEnabled, 0>(vm, p, on); }

constexpr uint32_t kCorners = kSpriteRecomputeCorners, kMap = kSpriteRecomputeMap;
using R = SpriteRect;

} // namespace

void registerSpriteApi(ScriptObject& root) {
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

} // namespace tz
