#include "selfupdate/this_platform.h"

namespace velmor::selfupdate {

Result<std::string_view> self_update_platform() {
    // The package manager owns the files of the Linux package, and updates them.
    return fail("o pacote do Linux é atualizado pelo gerenciador de pacotes do sistema");
}

}  // namespace velmor::selfupdate
