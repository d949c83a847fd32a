#pragma once

#include "core/network/protocol/launcher.pb.h"

#include <memory>
#include <type_traits>

namespace protocol {

// Makes the fresh, empty answer messages that `NetworkController::request` merges a body into.
// Only the message types that travel on their own are listed; parts of other messages
// (HeaderRes, AppUpdateData) and unknown types give nothing.
class ProtocolFactory {
public:
    template <typename T>
    std::unique_ptr<T> GetProtocol() const {
        namespace p = velmora::launcher::protocol;
        if constexpr (std::is_same_v<T, p::LoginReq> || std::is_same_v<T, p::LoginRes> ||
                      std::is_same_v<T, p::MaintenanceData> || std::is_same_v<T, p::NotificationReq> ||
                      std::is_same_v<T, p::NotificationRes>)
            return std::make_unique<T>();
        else
            return nullptr;
    }
};

} // namespace protocol
