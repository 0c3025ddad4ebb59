#include "xmlservice/scripting/bindings.h"
namespace xmlscript {
void registerBindings(script::Engine&) {}
script::Value wrap(const xmlservice::Node&) { return script::Value::nothing(); }
xmlservice::Node unwrap(const script::Value&) { return {}; }
}
