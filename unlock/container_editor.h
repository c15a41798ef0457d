#pragma once
// What the unlock dialog asks of whoever can write a container again with files added or
// removed. The main window, which sees the merge job, hands one in: the unlock windows never
// see the merge job themselves.

#include "rux/job_ui.h"
#include "rux/open_container.h"

#include <cstddef>
#include <string>
#include <vector>

namespace rux {

class ContainerEditor {
public:
    virtual ~ContainerEditor() = default;

    struct Change {
        std::string container_path;
        /// What opened it: the container is opened again with it.
        const ContainerKey* key = nullptr;
        /// What the dialog lists: the container must still hold exactly that.
        const StoredFiles* listed = nullptr;
        /// Files to add, by path: each stored under its own name.
        std::vector<std::string> added;
        /// Files of the listing to leave out, ascending.
        std::vector<std::size_t> removed;
        /// The sealed kind's password, typed again to write the new container with; the older
        /// kind keeps its own.
        std::string password;
    };

    /// Writes the container again with the change, telling ui as it goes, and on success
    /// gives the key that opens the new one. After any failure or stop the old container is
    /// as it was, and ui has said why.
    virtual bool write_again(const Change& change, JobUi& ui, ContainerKey& new_key) = 0;
};

} // namespace rux
