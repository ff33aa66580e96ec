// The whole exported surface of NdvnQvDevTools.
#pragma once

#include <NdvnQvDevTools/Debug.h>
#include <NdvnQvDevTools/QVLog.h>
#include <NdvnQvDevTools/QVTimer.h>
#include <NdvnQvDevTools/QVTimerMulti.h>
#include <NdvnQvDevTools/QVTimerScoped.h>
#include <NdvnQvDevTools/Units.h>
#include <NdvnQvDevTools/Version.h>
#include <NdvnQvDevTools/WallClock.h>
