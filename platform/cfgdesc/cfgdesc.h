// Configuration description: the text file that the simulated services (the
// object-bus stand-in, the simulated configuration daemon) serve their
// configuration from. The format is documented in docs/cfgdesc.md.
//
// Contract:
//  - load_file / load_text parse a whole description into a Description. On
//    failure they return false and leave "file:line: message" in *err; the
//    Description is then unspecified (callers throw it away).
//  - Parsing is defensive: bounded line and token lengths, checked numbers,
//    UTF-8 checked for wide strings. Nothing read is ever used as a format.
//  - Relations are resolved and indexed while loading: each object holds its
//    parents and children (file order) and each class its objects, so every
//    lookup afterwards is proportional to its answer, not to the whole file.
//  - A Description is plain data; it does no I/O after loading and is safe to
//    share read-only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace cfgdesc {

// Property type codes, the same numbers the object bus uses.
enum PropType : uint8_t {
    kBool = 1,    // signed byte
    kU32 = 2,     // unsigned 32-bit
    kBits32 = 3,  // 32-bit word of bits
    kU64 = 5,     // 64-bit (signed values allowed in the text)
    kStr = 6,     // narrow text
    kWstr = 7,    // wide text (stored here as UTF-8)
};

// Limits enforced by the parser.
constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxId = 255;
constexpr size_t kMaxName = 63;      // class and property names
constexpr size_t kMaxText = 1023;    // string values
constexpr size_t kMaxObjects = 4000000;

struct Prop {
    std::string name;
    uint8_t type = 0;
    uint64_t num = 0;   // bool, u32, bits32, u64
    std::string text;   // str, wstr (UTF-8)
};

struct Method {
    uint32_t number = 0;
    std::vector<Prop> out;  // properties of the output set
};

// One injected failure tied to an object.
struct ObjFailure {
    enum Kind : uint8_t { kChildren, kParents, kProperties, kMethod } kind;
    std::string cls;      // children/parents: class word or "*" for any
    uint32_t method = 0;  // kMethod
    bool any_method = false;
    uint32_t status = 0;
};

struct Object {
    std::string cls;  // class word as written ("disk", "volume", ...)
    std::string id;
    uint32_t line = 0;
    std::vector<Prop> props;        // file order; a repeated name replaces
    std::vector<uint32_t> parents;  // object indexes, file order
    std::vector<uint32_t> children; // object indexes, order of the children in the file
    std::vector<Method> methods;
    std::vector<ObjFailure> failures;

    // First property of that name, or null.
    const Prop* find(const char* name) const;
    const Method* method(uint32_t number) const;
};

struct Description {
    std::vector<Object> objects;
    std::unordered_map<std::string, uint32_t> by_id;
    std::unordered_map<std::string, std::vector<uint32_t>> by_class;  // file order

    // Global injected failures (0: none).
    uint32_t fail_create_database = 0;
    uint32_t fail_register_client = 0;
    bool has_fail_create_database = false;
    bool has_fail_register_client = false;
    std::unordered_map<std::string, uint32_t> fail_list;  // class word -> status
    // Method failures for every object ("fail method * N STATUS").
    std::unordered_map<uint32_t, uint32_t> fail_method_any;

    // Object by id, or null.
    const Object* find(const std::string& id) const;
    // Objects of a class word in file order, or null when there are none.
    const std::vector<uint32_t>* of_class(const std::string& cls) const;

    // Status of an injected failure, 0 when none applies.
    uint32_t list_failure(const std::string& cls) const;
    uint32_t relation_failure(uint32_t obj, ObjFailure::Kind kind, const std::string& cls) const;
    uint32_t properties_failure(uint32_t obj) const;
    uint32_t method_failure(uint32_t obj, uint32_t method) const;
};

bool load_text(const std::string& text, const std::string& file_name, Description* out,
               std::string* err);
bool load_file(const std::string& path, Description* out, std::string* err);

// Name of a type code as written in the format ("bool", "u32", ...), or null.
const char* type_name(uint8_t type);

}  // namespace cfgdesc
