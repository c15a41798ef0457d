#pragma once
// Each kind's side of the seam; only open_container.cpp chooses between them.

#include "rux/open_container.h"

#include <memory>

namespace rux::detail {

std::unique_ptr<LockedContainer> lock_scrambled(std::unique_ptr<ContainerSource> source,
                                                ContainerFailure& failure);
std::unique_ptr<LockedContainer> lock_sealed(std::unique_ptr<ContainerSource> source,
                                             ContainerFailure& failure);

std::unique_ptr<UnlockedContainer> reopen_scrambled(std::unique_ptr<ContainerSource> source,
                                                    ContainerFailure& failure);
std::unique_ptr<UnlockedContainer> reopen_sealed(std::unique_ptr<ContainerSource> source,
                                                 const sealed::FileKey& key,
                                                 ContainerFailure& failure);

PaneResult scrambled_pane(ContainerSource& source, const std::string& line_break,
                          std::stop_token stop);
PaneResult sealed_pane(ContainerSource& source, const std::string& line_break);

/// "PATH cannot be read: reason." for a source that failed.
ContainerFailure cannot_read(const std::string& name, const Failure& failure);

} // namespace rux::detail
