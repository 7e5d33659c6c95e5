/*
 * Renders one frame of a model off screen and saves the pixels as a PNG. shoot opens a headless
 * device, publishes it in gDevice for the texture callback, and hands over to render, which loads
 * the model and its effects, steps the animation, fits a camera to the posed bounds, draws, and
 * reads the frame back into the Shot. writePng takes its pixels from that Shot, so it is to be
 * called after a shoot that succeeded. While effects load, an override in the pack registry maps
 * the engine's names to disk files. An LExceptGame from the engine ends in shoot as a false result
 * with a message.
 */
#include "tools/modelshot/ModelShot.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "base/BaseMessages.h"
#include "base/DData.h"
#include "base/LMessage.h"
#include "base/lfm.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DEffectManager.h"
#include "graphics3d/L3DInstance.h"
#include "graphics3d/L3DTexture.h"
#include "graphics3d/headless/HeadlessDevice.h"

using noxl::rcptr;
using namespace os::d3d9;

namespace modelshot {

namespace {

// loadTexture has no device among its arguments, so it finds it here. shoot sets the pointer once
// its device is open and clears it before the device is destroyed; being shared, it allows one
// shot at a time.
L3DDevice* gDevice = nullptr;

// A 16 x 16 texture of 4 x 4 cells in the two colours.
rcptr<L3DTexture>& checker(rcptr<L3DTexture>& out, const char* name, uint32_t a, uint32_t b) {
    gDevice->CreateTexture(out, name, 16, 16, false, false);
    if (!out) return out;
    uint32_t pitch = 0;
    // The pitch is the distance in bytes from one row to the next and need not be 16 * 4, so rows
    // are addressed through it.
    auto* bits = static_cast<uint8_t*>(out->Lock(16, 16, &pitch));
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            // Integer division gives the cell, and the parity of column plus row picks the colour:
            // x = 5, y = 2 is cell 1 + 0, odd, so a; x = 5, y = 6 is cell 1 + 1, even, so b.
            const uint32_t c = ((x / 4) + (y / 4)) & 1 ? a : b;
            std::memcpy(bits + y * pitch + x * 4, &c, 4);
        }
    out->texture->unlockRect(0);
    return out;
}

// Textures are shared by name, as the game's loader shares them: the first use makes one.
rcptr<L3DTexture>& loadTexture(rcptr<L3DTexture>& out, L3DObjectInstance*, const char* name, int flag) {
    // Cleared first, so that an empty name or a missing device gives a null texture and not what
    // the caller held before.
    out = nullptr;
    if (!name || !*name || !gDevice) return out;
    out = gDevice->FindTexture(name);
    if (out) return out;
    // The same grey passed twice makes the checker flat. The flag counts only when the texture is
    // made: a later request for the same name gets the existing texture, whatever its flag.
    return flag ? checker(out, name, 0xFFFFFFFFu, 0xFFB0B0B0u) : checker(out, name, 0xFF808080u, 0xFF808080u);
}

bool readFile(const std::string& path, rcptr<unsigned char>& block, int64_t& size) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    // An empty file still gets a block of one byte, so the block is allocated in every successful
    // case; size, set to 0, tells the truth about the contents.
    block.Allocate(bytes.empty() ? 1 : bytes.size());
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    size = static_cast<int64_t>(bytes.size());
    return true;
}

// The names the effect manager asks for while the effects load, served from disk: "system/NAME"
// from the system's folder (its definition, data and textures), "model/effdata.dat" from the
// model's effect data file. The game serves its folders' names from its pack the same way.
class EffectFiles : public LFmOverride {
public:
    EffectFiles(std::string systemFolder, std::string modelData)
        : systemFolder_(std::move(systemFolder)), modelData_(std::move(modelData)) {}

    // The error_code form of the test reports a file system error as "not there" where the other
    // form would throw.
    bool IsDataExist(const char* path) override {
        const std::string file = diskPath(path);
        std::error_code ec;
        return !file.empty() && std::filesystem::is_regular_file(file, ec);
    }
    bool OpenData(noxl::DData& stream, const char* path, uint32_t) override {
        const std::string file = diskPath(path);
        rcptr<unsigned char> block;
        int64_t size = 0;
        stream.Close();
        // An unmapped name, an unreadable file and a refused stream all end in the fatal error, so
        // there is no false result for the caller to handle. The message shows the disk path when
        // there is one, otherwise the name asked for.
        if (file.empty() || !readFile(file, block, size) || !stream.OpenMemory(path, block, size, noxl::DData::kMemRead))
            lFatalError(noxl::msg::CannotOpen(), file.empty() ? path : file.c_str());
        return true;
    }

    // loadEffects builds the names it asks for from these two constants, and diskPath recognises
    // them by the same ones, so the two sides must change together. kModelData has no extension
    // because LoadData is given the bare name, while the file is asked for with ".dat".
    static constexpr const char* kSystem = "system/";
    static constexpr const char* kModelData = "model/effdata";

private:
    // Gives the disk file for a name, or an empty string when the name is not served, which both
    // callers check for. With the system folder "fx", "system/effdef.dat" becomes "fx/effdef.dat";
    // "system/" alone, or any system name when the folder is empty, gives the empty string.
    std::string diskPath(const char* path) const {
        const std::string name = path ? path : "";
        if (name == std::string(kModelData) + ".dat") return modelData_;
        const size_t prefix = std::strlen(kSystem);
        if (!systemFolder_.empty() && name.compare(0, prefix, kSystem) == 0 && name.size() > prefix)
            return systemFolder_ + "/" + name.substr(prefix);
        return std::string();
    }

    std::string systemFolder_, modelData_;
};

// The override is the pack registry's while the effects load, and only then.
class ServedEffectFiles {
public:
    explicit ServedEffectFiles(const rcptr<LFmOverride>& files) { lfmRegistOverride(files); }
    // Also runs when loading throws, so a fatal error does not leave the override registered for
    // later loads.
    ~ServedEffectFiles() { lfmRegistOverride(rcptr<LFmOverride>()); }
    // A copy's destructor would take the override away while the first object still needs it.
    ServedEffectFiles(const ServedEffectFiles&) = delete;
    ServedEffectFiles& operator=(const ServedEffectFiles&) = delete;
};

// The posed vertices' bounds in world space.
void bounds(L3DObjectInstance& instance, D3DXVECTOR3& lo, D3DXVECTOR3& hi) {
    // False until the first vertex, which sets both corners outright; the later ones only widen
    // the box.
    bool any = false;
    for (auto it = instance.parts.Begin(); !instance.parts.IsEnd(it); it = noxl::DList<L3DPartInstance>::GetNext(it)) {
        L3DPartInstance& p = *noxl::DList<L3DPartInstance>::GetValue(it);
        for (int32_t m = 0; m < p.materialCount; ++m) {
            const L3D_PARTINST_MAT& mat = p.materials[m];
            for (int32_t v = 0; v < mat.vertexCount; ++v) {
                const L3D_RENDERER_VERTEX& x = mat.vertices[v];
                D3DXVECTOR3 pos = {x.pos[0], x.pos[1], x.pos[2]}, w;
                // Bone numbers in a vertex count from 1, so bone n is palette entry n - 1, and 0
                // means no bone. Only the first bone is used, so a vertex blended between several
                // is placed as if it followed that one alone: the box serves for framing and is
                // not exact.
                const uint32_t slot = mat.maxWeights && x.bone[0] ? mat.runtime->palette[x.bone[0] - 1] : 0;
                // A slot beyond the part's matrices falls back to matrix 0, so the array is not
                // read past its end.
                D3DXVec3TransformCoord(&w, &pos, &p.matrices[slot < static_cast<uint32_t>(p.matrixCount) ? slot : 0]);
                lo = any ? D3DXVECTOR3{std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)} : w;
                hi = any ? D3DXVECTOR3{std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)} : w;
                any = true;
            }
        }
    }
    // Without vertices the corners were never set; a box of no size at the origin gives render
    // defined values to work with.
    if (!any) lo = hi = {0, 0, 0};
}

bool render(const std::string& modelPath, const std::string& archivePath, const std::string& anim, int frame,
            Shot& shot, l3d::HeadlessDevice& gl, std::string& error) {
    noxl::DData archive;
    if (!archive.Open(archivePath.c_str())) {
        error = "cannot open the shader archive " + archivePath;
        return false;
    }
    rcptr<unsigned char> block;
    int64_t size = 0;
    if (!readFile(modelPath, block, size)) {
        error = "cannot read " + modelPath;
        return false;
    }
    noxl::DData stream;
    if (!stream.OpenMemory(modelPath.c_str(), block, size, noxl::DData::kMemRead)) {
        error = "cannot read " + modelPath;
        return false;
    }
    rcptr<L3DObjectData> model;
    model.Create();
    model->Load(stream);

    // From here on each return releases the renderer first; a new early return has to do the same.
    rcptr<L3DRenderer> renderer = rcptr<L3DRenderer>::Make();
    renderer->Create(rcptr<L3DDevice>::View(&gl.device), nullptr, archive);
    L3D_OBJINST_DESC desc;
    desc.textureLoader = &loadTexture;
    // Has to come before the instance is created: it fills desc.nnid, the name the instance is
    // placed under and by which its effect events find their data.
    if (!loadEffects(*renderer, modelPath, shot.effects, desc.nnid, error)) {
        renderer->Release();
        return false;
    }
    rcptr<L3DObjectInstance> instance = renderer->CreateObjectInstance(model, desc);
    if (!anim.empty()) {
        rcptr<L3DAnimData> a = instance->FindAnim(anim.c_str());
        if (!a) {
            error = "the model has no animation \"" + anim + "\"";
            renderer->Release();
            return false;
        }
        instance->SetAnim(instance->GetAnimInstance(a), 1);
        // Takes frame + 1 steps, since the first step after SetAnim shows frame 0: frame 2 needs
        // three.
        for (int f = 0; f <= frame; ++f) instance->ForwardAnimFrame();
    }

    // The camera frames the posed bounds from the view's eye direction.
    const View& view = shot.view;
    D3DXVECTOR3 lo, hi;
    bounds(*instance, lo, hi);
    const D3DXVECTOR3 centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    // Half the box's diagonal, the radius of a sphere around it: a box of 3 x 4 x 0 gives 2.5. The
    // minimum keeps the camera distance and the near plane above zero for a model that is empty or
    // a single point.
    const float radius = std::max(0.5f * std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.y - lo.y) * (hi.y - lo.y) +
                                                   (hi.z - lo.z) * (hi.z - lo.z)),
                                  0.01f);
    // The angle is in radians. The sphere just fits at radius / tan(fov / 2), and the factor 1.2
    // leaves a margin: radius 2.5 gives a distance of about 7.1.
    const float fov = 0.8f, distance = radius / std::tan(fov * 0.5f) * 1.2f;
    D3DXVECTOR3 toEye = {view.eye[0], view.eye[1], view.eye[2]};
    // A zero vector cannot be normalised, so it is replaced by a look from the front.
    if (D3DXVec3Length(&toEye) == 0.0f) toEye = {0, 0, 1};
    D3DXVec3Normalize(&toEye, &toEye);
    const D3DXVECTOR3 eye = {centre.x + toEye.x * distance, centre.y + toEye.y * distance,
                             centre.z + toEye.z * distance};
    // Straight from above or below, "up" on the picture is away from the viewer (-z).
    const bool vertical = std::fabs(toEye.y) > 0.999f;
    // Within about 2.6 degrees of vertical, the y axis is almost parallel to the line of sight and
    // would not settle which way the picture is turned.
    const D3DXVECTOR3 up = vertical ? D3DXVECTOR3{0, 0, -1} : D3DXVECTOR3{0, 1, 0};
    LMat viewMatrix, projection;
    D3DXMatrixLookAtRH(&viewMatrix, &eye, &centre, &up);
    // Both planes scale with the model, so large and small ones are treated alike. For radius 2.5
    // they lie at about 0.71 and 17.1, with the whole sphere between them.
    D3DXMatrixPerspectiveFovRH(&projection, fov, static_cast<float>(shot.width) / static_cast<float>(shot.height),
                               distance * 0.1f, distance + radius * 4);
    renderer->SetViewProjection(viewMatrix, projection);
    std::memcpy(renderer->lightDirection, view.light, sizeof view.light);
    float scale = 0.0f, offset = 0.0f;
    renderer->fogOn = l3dLinearFog(view.fog, view.fogStart, view.fogEnd, scale, offset);
    renderer->fogScale = scale;
    renderer->fogOffset = offset;
    renderer->SetFog(view.fogColor[0], view.fogColor[1], view.fogColor[2]);

    Device* d = gl.device.device;
    d->beginScene();
    d->clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
    renderer->DrawObjectInstance(view.lightColor, view.ambient, *instance);
    renderer->FlushZsd();
    d->endScene();
    d->present();
    // The result is kept until the instance and the renderer are released, so that success and
    // failure share the same clean-up.
    const bool read = gl.ReadBackBuffer(shot.pixels);
    instance.Release();
    renderer->Release();
    if (!read) {
        error = "the frame could not be read back";
        return false;
    }
    return true;
}

} // namespace

bool loadEffects(L3DRenderer& renderer, const std::string& modelPath, const Effects& effects, NNID& nnid,
                 std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!effects.systemFolder.empty() && !fs::is_directory(effects.systemFolder, ec)) {
        error = "no effects folder " + effects.systemFolder;
        return false;
    }
    std::string modelData = effects.modelData;
    // The default file is not checked, because a model without effect data is normal; only a file
    // the caller named must be there.
    if (modelData.empty()) modelData = (fs::path(modelPath).parent_path() / "effdata.dat").string();
    else if (!fs::is_regular_file(modelData, ec)) {
        error = "cannot read " + modelData;
        return false;
    }
    // Looked up before it is added, so that repeated calls on one renderer share the name. It is
    // set before the manager is tested, so the caller gets it even when there are no effects to
    // load.
    nnid = renderer.names._FindNnid("model");
    if (!nnid) nnid = renderer.names.AddNnid("model");
    if (!renderer.effectManager) return true;
    L3DEffectManager& manager = *renderer.effectManager;
    const rcptr<LFmOverride> files = rcptr<EffectFiles>::Make(effects.systemFolder, modelData);
    const ServedEffectFiles served(files);
    const int pack = lfmRegistPack("");
    const std::string system = EffectFiles::kSystem;
    // The system's first: effect events play from the first data loaded.
    manager._LoadProp(pack, (system + "effdef").c_str());
    manager.LoadData(renderer.systemName, pack, (system + "effdata").c_str());
    manager.LoadData(nnid, pack, EffectFiles::kModelData);
    return true;
}

bool shoot(const std::string& modelPath, const std::string& archivePath, const std::string& anim, int frame,
           Shot& shot, std::string& error) {
    const int oldMode = lGetMessageMode();
    lSetMessageMode(0); // fatal texts go to the debug log only
    bool ok = false;
    {
        // The inner scope destroys the device before the message mode is restored. The device
        // stands outside the try block, so it is still alive when the handler runs and gDevice is
        // cleared.
        l3d::HeadlessDevice gl;
        try {
            // When Open fails it is given error to explain why, and ok simply stays false.
            if (gl.Open(shot.width, shot.height, kL3DWantMipmap, &error)) {
                gDevice = &gl.device;
                ok = render(modelPath, archivePath, anim, frame, shot, gl, error);
            }
        } catch (const LExceptGame&) {
            error = "the engine stopped with a fatal error (see the log)";
        }
        gDevice = nullptr;
    }
    lSetMessageMode(oldMode);
    return ok;
}

bool writePng(const std::string& path, const Shot& shot) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // libpng reports an error by jumping back to this setjmp with a nonzero value, which skips the
    // block and leaves ok false. That is why ok is set only after the last write.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, shot.width, shot.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<uint8_t> row(shot.width * 3);
        for (uint32_t y = 0; y < shot.height; ++y) {
            for (uint32_t x = 0; x < shot.width; ++x) {
                const uint32_t p = shot.pixels[size_t(y) * shot.width + x];
                // Takes red, green and blue from 0xAARRGGBB and drops the alpha: 0xFF203040
                // becomes the bytes 20, 30, 40 in hexadecimal.
                row[3 * x] = uint8_t(p >> 16), row[3 * x + 1] = uint8_t(p >> 8), row[3 * x + 2] = uint8_t(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose stands first so that the file is closed even when ok is false. Its result counts
    // because buffered data may fail to reach the disk only at this point.
    return std::fclose(f) == 0 && ok;
}

} // namespace modelshot
