// The release format reaching for the network, and for the update run above it.
#include "base/result.h"
#include "net/http_client.h"
#include "update/release_source.h"
