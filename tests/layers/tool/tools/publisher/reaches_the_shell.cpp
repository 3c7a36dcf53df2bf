// A tool reaching a layer its row does not list: the layer check must refuse it.
#include "publisher/served_files.h"
#include "shell/bridge.h"
#include "update/release/manifest_rules.h"
