/*
 * Expands the shared opcode list into a switch from byte to name.
 */
#include "squirrel/sqopcodes.h"

namespace sq {

const char* opName(uint8_t op) {
    switch (op) {
#define SQ_OP_NAME(name, value) case value: return #name;
        SQ_OPCODE_LIST(SQ_OP_NAME)
#undef SQ_OP_NAME
    default: return nullptr;
    }
}

} // namespace sq
