#include "support/wine.h"

namespace velmor::test {

bool running_under_wine() {
    return false;
}

}  // namespace velmor::test
