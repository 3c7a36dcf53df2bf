// Reaches up a layer: the layer check must refuse it.
#include "play/desktop_play.h"
#include "update/manifest_rules.h"
