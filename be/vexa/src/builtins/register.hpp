#pragma once
// The built-ins every engine carries from its construction.

namespace vexa {
class Vexa;
}

namespace vexa::builtins {

void register_vexa_filters(Vexa& engine);
void register_vexa_testers(Vexa& engine);
void register_vexa_functions(Vexa& engine);

}  // namespace vexa::builtins
