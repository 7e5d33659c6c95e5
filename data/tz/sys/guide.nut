// The overlay of the match: both players' life and power as bars (player 1's mirrored on the
// right), the round clock as a bar across the top, and a line of text with the round, the
// seconds left and the frame rate. The frame keeps its colour between draws, and the 3D scene
// need not cover the parts of the screen the overlay uses: every part of the overlay is opaque
// or lies on an opaque part (the text on its plate), so nothing of an earlier frame shows through.
// With no view shown nothing else covers the screen, so the overlay lays a backdrop under it all.

const SYS_ROUND = 0;
const SYS_TIME = 2;
const PLAYER_LIFE = 0;
const PLAYER_POWER = 1;

const WIDTH = 640;
const HEIGHT = 480;
// The text line's plate: centred, below the gauges; the text is kept inside it.
const PLATE_WIDTH = 400;
const PLATE_Y = 86;
const PLATE_MARGIN = 2;

// The rects of one player's gauges, drawn from the left edge; player 1 mirrors them.
rectTable <- {
    lifeFrame = {level = 1, drawX = 20, drawY = 44, drawWidth = 264, drawHeight = 20},
    life = {level = 2, drawX = 22, drawY = 46, drawWidth = 260, drawHeight = 16},
    powerFrame = {level = 1, drawX = 20, drawY = 68, drawWidth = 164, drawHeight = 12},
    power = {level = 2, drawX = 22, drawY = 70, drawWidth = 160, drawHeight = 8},
};

screen <- null;
font <- null;
textImage <- null;
textRect <- null;
textRoom <- null;  // the largest text the plate holds: {width, height}
clock <- null;
gauges <- [];   // per player: the table of its rects
lastText <- "";
lastNumbers <- null;  // the integers of the last text: [round, time, fps, delay or null]

function makeGauges(player, bar, frame) {
    local g = {};
    foreach (name, def in ::rectTable) {
        local rect = spriteCreateRect(::screen, name.find("Frame") != null ? frame : bar, def);
        spriteSetRectDrawReverseX(rect, player == 1);
        g[name] <- rect;
    }
    spriteSetRectColor(g.lifeFrame, 0.15, 0.15, 0.2);
    spriteSetRectColor(g.powerFrame, 0.15, 0.15, 0.2);
    spriteSetRectColor(g.power, 0.3, 0.6, 1.0);
    return g;
}

function init() {
    ::screen = spriteCreateRenderer(WIDTH, HEIGHT, 4);
    local bar = spriteCreateSystemImage("guide/bar");
    local frame = spriteCreateSystemImage("guide/frame");
    if (guideGetDrawType() == 0) {
        local backdrop = spriteCreateRect(::screen, bar, {drawWidth = WIDTH, drawHeight = HEIGHT});
        spriteSetRectColor(backdrop, 0.05, 0.07, 0.12);
    }
    for (local p = 0; p < 2; ++p) ::gauges.append(makeGauges(p, bar, frame));
    // The clock: a frame and a bar, the bar made from the frame's place.
    local clockFrame = spriteCreateRect(::screen, frame, {level = 1, drawX = 220, drawY = 16, drawWidth = 200,
                                                          drawHeight = 14});
    spriteSetRectColor(clockFrame, 0.15, 0.15, 0.2);
    ::clock = spriteCreateRect(::screen, bar, {baseDraw = clockFrame, level = 2, drawX = 222, drawY = 18,
                                               drawWidth = 196, drawHeight = 10});
    spriteSetRectColor(::clock, 1.0, 0.8, 0.2);
    ::font = spriteCreateFont(18);
    ::textImage = spriteCreateDynamicImage(512, 32);
    // An empty text measures the font's line.
    local line = spriteDrawImageText(::textImage, ::font, "").height;
    ::textRoom = {width = PLATE_WIDTH - 2 * PLATE_MARGIN, height = line};
    local plate = spriteCreateRect(::screen, frame, {level = 1, drawX = WIDTH / 2, drawY = PLATE_Y,
                                                     pivotX = PLATE_WIDTH / 2, drawWidth = PLATE_WIDTH,
                                                     drawHeight = line + 2 * PLATE_MARGIN});
    spriteSetRectColor(plate, 0.15, 0.15, 0.2);
    ::textRect = spriteCreateRect(::screen, ::textImage, {level = 3, drawX = WIDTH / 2, drawY = PLATE_Y + PLATE_MARGIN});
    spriteSetRectColor(::textRect, 1.0, 1.0, 0.85);
}

function gaugeWidth(rect, full, rate) {
    if (rate < 0.0) rate = 0.0;
    if (rate > 1.0) rate = 1.0;
    spriteSetRectDrawWidth(rect, (full * rate).tointeger());
}

function showText(text) {
    if (text == ::lastText) return;
    ::lastText = text;
    local size = spriteDrawImageText(::textImage, ::font, text);
    // A text larger than the plate is cut to it: beside the plate nothing would clear it.
    local w = size.width < ::textRoom.width ? size.width : ::textRoom.width;
    local h = size.height < ::textRoom.height ? size.height : ::textRoom.height;
    spriteSetRectMapSize(::textRect, w, h);
    spriteSetRectDrawSize(::textRect, w, h);
    spriteSetRectPivotX(::textRect, w / 2);
}

function work() {
    while (true) {
        for (local p = 0; p < 2; ++p) {
            local g = ::gauges[p];
            local life = playerGetParameterRate(p, PLAYER_LIFE);
            gaugeWidth(g.life, 260, life);
            spriteSetRectColor(g.life, 1.0 - life, 0.3 + 0.6 * life, 0.2);
            gaugeWidth(g.power, 160, playerGetParameterRate(p, PLAYER_POWER));
        }
        local time = systemGetParameterValue(SYS_TIME);
        gaugeWidth(::clock, 196, time / 99.0);
        local round = systemGetParameterValue(SYS_ROUND) + 1, fps = systemGetCurrentFps();
        local delay = systemIsNetSync() ? systemGetNetSyncDelay() : null;
        // The text is built only when one of its integers changed (most frames none does).
        local shown = ::lastNumbers;
        if (shown == null || round != shown[0] || time != shown[1] || fps != shown[2] || delay != shown[3]) {
            ::lastNumbers = [round, time, fps, delay];
            local text = "ラウンド" + round + "　残り" + time + "秒　" + fps + "fps";
            if (delay != null) text += "　遅延" + delay;
            showText(text);
        }
        suspend();
    }
}
