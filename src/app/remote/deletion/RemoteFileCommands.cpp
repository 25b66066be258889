/*
 * Wires the put back, deletion and entries to one host, which must be built first.
 */
#include "app/remote/deletion/RemoteFileCommands.h"

RemoteFileCommands::RemoteFileCommands(std::unique_ptr<remote::DeletionHost> host)
    : host_(std::move(host)), putBack_(*host_), deletion_(*host_, &putBack_), entries_(*host_) {}

RemoteFileCommands::~RemoteFileCommands() = default;
