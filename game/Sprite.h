// The guide's 2D overlay: a manager of images, fonts and renderers; a renderer is a 2D screen
// of its own logical size whose rects sit in numbered levels; a rect shows a rectangle of an
// image at a position, size, rotation, colour and blend kind. Drawn once a frame over the 3D
// scene: renderers in creation order, levels from the lowest up, rects in joining order.
#pragma once
#include <cstdint>

#include "base/rcptr.h"
#include "game/HandleRegistry.h"
#include "graphics3d/L3DRendererVertex.h"
#include "platform/brkContainer.h"
#include "platform/brkCore.h"

struct L3DTexture;

namespace tz {

class System;
class SpriteManager;
struct SpriteFont;
struct SpriteRenderer;
struct FontRecord;

// Told when an object of the manager is freed (tests follow the order of a teardown).
class SpriteWatcher {
public:
    virtual ~SpriteWatcher() = default;
    virtual void spriteGone(const void* object) = 0;
};

// Each object's token ends when it is freed (an image's when it is destroyed); scripts hold
// them by those tokens only.
struct SpriteImage {
    static constexpr HandleKind kHandleKind = HandleKind::spriteImage;
    HandleToken token;
    SpriteManager* owner = nullptr;
    BRENK_LIST_NODE node{};
    noxl::rcptr<L3DTexture> texture;  // null when no texture was made
    uint32_t width = 1, height = 1;   // the created texture's size; 1 x 1 without one
    // Rects that show the image: a destroyed image lives, off the list, until the last goes.
    uint32_t rectUses = 0;
    bool destroyed = false;

    void attach(SpriteManager* manager, const noxl::rcptr<L3DTexture>& texture);
    // Ends the image now when no rect shows it, else when its last rect goes.
    void destroy();
    // A rect that showed the image is gone.
    void rectGone();
    // Whether text can go into the texture: a plain single-level texture in a 32-bit or a
    // 4-4-4-4 format (what dynamic images are).
    bool writable() const;
    // Transparent white everywhere (nothing for an image it cannot write).
    void clear();
    // Clears the image and draws the text from its top-left corner; the extent in texels.
    // False, with a 0 x 0 extent and the image untouched, for an image it cannot write or
    // whose texels are not the font's size.
    bool drawText(FontRecord& font, const char16_t* text, int32_t* width, int32_t* height);

private:
    void free();
};

struct SpriteFont {
    static constexpr HandleKind kHandleKind = HandleKind::spriteFont;
    HandleToken token;
    SpriteManager* owner = nullptr;
    BRENK_LIST_NODE node{};
    FontRecord* record = nullptr;
    void destroy();
};

struct SpriteLevel {
    BRENK_LIST rects;  // of SpriteRect, by their level node
    int32_t prev, next;  // the next lower and higher non-empty level, -1 at the ends and while empty
};

// Rect flags.
inline constexpr uint32_t kSpriteEnabled = 0x01;
inline constexpr uint32_t kSpriteDrawReverseX = 0x02;
inline constexpr uint32_t kSpriteDrawReverseY = 0x04;
inline constexpr uint32_t kSpriteMapReverseX = 0x08;
inline constexpr uint32_t kSpriteMapReverseY = 0x10;
inline constexpr uint32_t kSpriteRecomputeCorners = 0x20;
inline constexpr uint32_t kSpriteRecomputeMap = 0x40;

// A pool item of its renderer, made in place by newRect and ended by free.
struct SpriteRect {
    static constexpr HandleKind kHandleKind = HandleKind::spriteRect;
    HandleToken token;
    SpriteRenderer* renderer;  // null once freed
    SpriteImage* image;
    int32_t level;             // -1 before it joins a level
    BRENK_LIST_NODE levelNode;
    uint32_t flags;
    L3D_RENDERER_VERTEX corners[4];  // left-top, left-bottom, right-top, right-bottom
    int32_t pivotX, pivotY;
    int32_t drawX, drawY, drawWidth, drawHeight;
    float drawRotation;  // radians, about the pivot
    int32_t mapX, mapY, mapWidth, mapHeight;
    int32_t blend;

    void init(SpriteRenderer* renderer, SpriteImage* image);
    // Leaves the current level and joins the given one at its tail; the level is brought into
    // the renderer's levels (below 0 is 0, past the last is the last).
    void setLevel(int32_t level);
    void leaveLevel();
    void setColor(float r, float g, float b);
    void setAlpha(float a);
    void free();
    // Recomputes what the flags mark (corner positions, texture coordinates) and clears both.
    void update();
};

struct SpriteRenderer {
    static constexpr HandleKind kHandleKind = HandleKind::spriteRenderer;
    HandleToken token;
    SpriteManager* owner = nullptr;
    BRENK_LIST_NODE node{};
    int32_t width = 0, height = 0;
    uint32_t levelCount = 0;
    SpriteLevel* levels = nullptr;
    int32_t firstLevel = -1;
    float halfPixelX = 0.0f, halfPixelY = 0.0f;
    BRENK_POOL rects{};

    SpriteRenderer();
    // False, with the renderer left out of the manager, when its levels cannot be had.
    bool attach(SpriteManager* manager, int32_t width, int32_t height, uint32_t levelCount);
    void destroy();
    SpriteRect* newRect(SpriteImage* image, int32_t level);
    void freeRect(SpriteRect* rect);
    // A level index brought into 0 .. levelCount - 1.
    int32_t clampLevel(int32_t level) const;
    void draw();
};

class SpriteManager {
public:
    // Files of images come from the pack (the game's own by default).
    explicit SpriteManager(System* owner, int pack = -2);
    ~SpriteManager();
    SpriteManager(const SpriteManager&) = delete;
    SpriteManager& operator=(const SpriteManager&) = delete;

    void destroy();
    SpriteImage* createImageFromFile(const char16_t* folder, const char16_t* name);
    SpriteImage* createDynamicImage(int32_t width, int32_t height);
    SpriteFont* createFont(int32_t size);
    SpriteRenderer* createRenderer(int32_t width, int32_t height, int32_t levelCount);

    void draw();
    void setBlend(int32_t kind, bool force);
    // The object is about to be freed: its token ends now.
    template <class T>
    void gone(T* object) {
        object->token.end();
        if (watcher) watcher->spriteGone(object);
    }

    System* owner = nullptr;  // null once destroyed
    BRENK_LIST images{}, fonts{}, renderers{};
    static constexpr uint32_t kBatchVertices = 128;
    static constexpr uint32_t kBatchIndices = 256;
    L3D_RENDERER_VERTEX* vertices = nullptr;
    uint16_t* indices = nullptr;
    int32_t blend = 0;
    SpriteWatcher* watcher = nullptr;
    int pack = -1;
    // Where the renderers' level arrays come from; null is the process allocator.
    BRENK_ALLOCATOR* allocator = nullptr;
};

// The colour rule: clamped to 0 .. 1 (NaN is 0), then trunc(c x 255 + 0.5).
uint32_t spriteColorByte(float c);

} // namespace tz
