#include "render.h"

std::string renderENC(const cobblerNode&) { return "classes: []\nparameters:\n  enc_role: []\n"; }
