// The configuration served: a description file loaded at start-up.
#include <string.h>

#include "cfgdesc.h"
#include "simd.h"

namespace ztsim {

namespace {
cfgdesc::Description desc;
// Second word of every import id; dg_of_import_id refuses an id whose second word differs from it.
constexpr uint32_t kImportTag = 0x5A540000u;
}  // namespace

const cfgdesc::Description& config() { return desc; }

bool config_load(const char* path, std::string* err) {
    return cfgdesc::load_file(path, &desc, err);
}

void import_id_of(uint32_t dg_obj, unsigned char out[8]) {
    // The first word is the object index plus one, in host byte order: object 3 gives the words
    // {4, kImportTag}.
    uint32_t w[2] = {dg_obj + 1, kImportTag};
    memcpy(out, w, 8);
}

long dg_of_import_id(const unsigned char id[8]) {
    uint32_t w[2];
    memcpy(w, id, 8);
    // The tag, a zero first word and an index past the loaded objects are all refused before
    // indexing, so first word 4 reaches object 3, which is kept only if its class is diskgroup.
    if (w[1] != kImportTag || w[0] == 0 || w[0] > desc.objects.size()) return -1;
    uint32_t obj = w[0] - 1;
    return desc.objects[obj].cls == "diskgroup" ? (long)obj : -1;
}

long dg_of_object(uint32_t obj) {
    if (obj >= desc.objects.size()) return -1;
    const std::string& id = desc.objects[obj].id;
    // With no '/' in the id, find returns npos and substr keeps the whole id, so a disk group
    // finds itself.
    const cfgdesc::Object* dg = desc.find(id.substr(0, id.find('/')));
    if (!dg || dg->cls != "diskgroup") return -1;
    // The pointer's distance from the array start is the object index.
    return (long)(dg - desc.objects.data());
}

std::string object_name(uint32_t obj) {
    if (obj >= desc.objects.size()) return "";
    const cfgdesc::Object& o = desc.objects[obj];
    const cfgdesc::Prop* p = o.find("Name");
    if (p && !p->text.empty()) return p->text;
    // Without a non-empty Name, an id with no '/' is returned whole.
    size_t slash = o.id.rfind('/');
    return slash == std::string::npos ? o.id : o.id.substr(slash + 1);
}

}  // namespace ztsim
