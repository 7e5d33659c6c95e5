// The effect manager's message texts, as CP932 format strings (converted once, on first use).
#pragma once

namespace l3d::emsg {

const char* PropHeader();
const char* PropVersion();
const char* PropImageTexture();
const char* PropModelIndex();
const char* DataHeader();
const char* DataVersion();
const char* PartErrorIn();
const char* UnknownKind();
const char* ImageErrorIn();
const char* BadPartImage();
const char* BadRootImage();
const char* ModelErrorIn();
const char* BadPartModel();
const char* BadRootModel();
const char* BadNnid();
const char* DataLoaded();
const char* NoData();
const char* BadRootIndex();
const char* KeysFull();
const char* BadPartNumber();
const char* BadImage();
const char* BadEvent();
const char* BadModel();
const char* BadBlend();

} // namespace l3d::emsg
