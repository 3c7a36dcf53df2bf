// The core using a tool: the layer check must refuse it.
#include "publisher/served_files.h"
