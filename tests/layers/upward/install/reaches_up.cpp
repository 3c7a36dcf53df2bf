// Reaches up a layer: the layer check must refuse it.
#include "play/desktop_play.h"
#include "update/release/manifest_rules.h"
