#pragma once

#include "core/bloc.h"

class SystemInfoRepository;

struct SystemInfoInitState {
    bool operator==(const SystemInfoInitState&) const = default;
};
using SystemInfoState = SystemInfoInitState;

// Loads the machine description from the cache file or by examining the machine.
class SystemInfoBloc : public core::Bloc<SystemInfoState> {
    Q_OBJECT
public:
    explicit SystemInfoBloc(SystemInfoRepository* systemInfoRepository)
        : core::Bloc<SystemInfoState>(SystemInfoInitState{}), systemInfoRepository(systemInfoRepository) {}

    SystemInfoRepository* const systemInfoRepository;
};
