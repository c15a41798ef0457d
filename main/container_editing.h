#pragma once
// The unlock dialog's Add Files... and Remove, carried out by the merge job: the container
// written again beside itself from its own body, then put in its place.

#include "container_editor.h"

namespace rux {

class MergeJobEditor final : public ContainerEditor {
public:
    bool write_again(const Change& change, JobUi& ui, ContainerKey& new_key) override;
};

} // namespace rux
