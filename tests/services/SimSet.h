/*
 * Builds a complete set of simulated backends, keeps handles to those that tests steer, and then
 * makes the set the current one. A handle and the installed facility share one object, so what a
 * test scripts through the handle is what the services meet, and what they do can be read back
 * from it.
 */
#pragma once
// A fresh set of sim facilities installed for one test and taken away with it, with typed
// handles on the backends this folder's tests script.

#include <memory>

#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/MemoryDefaults.h"
#include "platform/sim/SimAutostart.h"
#include "platform/sim/SimBacklight.h"
#include "platform/sim/SimDisplayPower.h"
#include "platform/sim/SimDisplaySystem.h"
#include "platform/sim/SimFacilities.h"
#include "platform/sim/SimHardwareDecoders.h"
#include "platform/sim/SimMachineFacts.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimPower.h"
#include "platform/sim/SimSoundVolume.h"
#include "support/TestSupport.h"

namespace orv::test {

struct SimSet {
  // The handles are taken before the last statement, because moving f away empties its pointers. A
  // backend of another type than the cast names would give a null handle without an error here.
  SimSet() {
    platform::Facilities f = platform::makeSimFacilities();
    defaults = std::dynamic_pointer_cast<platform::sim::MemoryDefaults>(f.defaults);
    systemLog = std::dynamic_pointer_cast<platform::sim::CapturedSystemLog>(f.systemLog);
    displays = std::dynamic_pointer_cast<platform::sim::SimDisplaySystem>(f.displays);
    machine = std::dynamic_pointer_cast<platform::sim::SimMachineFacts>(f.machine);
    decoders = std::dynamic_pointer_cast<platform::sim::SimHardwareDecoders>(f.hardwareDecoders);
    backlight = std::dynamic_pointer_cast<platform::sim::SimBacklight>(f.backlight);
    sound = std::dynamic_pointer_cast<platform::sim::SimSoundVolume>(f.soundVolume);
    displayPower = std::dynamic_pointer_cast<platform::sim::SimDisplayPower>(f.displayPower);
    power = std::dynamic_pointer_cast<platform::sim::SimPower>(f.power);
    autostart = std::dynamic_pointer_cast<platform::sim::SimAutostart>(f.autostart);
    permissions = std::dynamic_pointer_cast<platform::sim::SimPermissions>(f.permissions);
    *scope = std::move(f);
  }

  // As the first member it is also constructed before the constructor body runs, so it exists when
  // the body assigns the new set through it.
  ScopedFacilities scope;  // made first: puts the previous set back after the handles go

  // The handles own their backends jointly with the set, so a backend outlives being replaced in
  // the facilities during a test.
  std::shared_ptr<platform::sim::MemoryDefaults> defaults;
  std::shared_ptr<platform::sim::CapturedSystemLog> systemLog;
  std::shared_ptr<platform::sim::SimDisplaySystem> displays;
  std::shared_ptr<platform::sim::SimMachineFacts> machine;
  std::shared_ptr<platform::sim::SimHardwareDecoders> decoders;
  std::shared_ptr<platform::sim::SimBacklight> backlight;
  std::shared_ptr<platform::sim::SimSoundVolume> sound;
  std::shared_ptr<platform::sim::SimDisplayPower> displayPower;
  std::shared_ptr<platform::sim::SimPower> power;
  std::shared_ptr<platform::sim::SimAutostart> autostart;
  std::shared_ptr<platform::sim::SimPermissions> permissions;
};

}  // namespace orv::test
