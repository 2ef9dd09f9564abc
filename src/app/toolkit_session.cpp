/*
 * Starts the SDK simulation for one world and binds the toolkit to it; UseWindow has to precede
 * ShowConsentForm, which does nothing without presenters.
 */
#include "app/toolkit_session.h"

#include "engine/assets.h"
#include "engine/log.h"
#include "engine/world.h"
#include "sdk/simulation.h"
#include "sdk/window_presenters.h"
#include "toolkit/toolkit.h"

namespace ar::app {

ToolkitSession::ToolkitSession(World& world, AssetStore& assets, Log& log, const std::filesystem::path& sim_file,
                               const std::filesystem::path& data_dir)
    : world_(&world) {
  const std::filesystem::path file = sim_file.empty() ? assets.root() / "sdk" / "simulation.json" : sim_file;
  sim_ = std::make_unique<sdk::Simulation>(log, sdk::SimulationConfig::Load(file, log), data_dir);
  sim_->Attach(world);
  // The host takes a raw pointer to this, so the session keeps ownership.
  resources_ = std::make_unique<Tarvik::AssetStoreResources>(assets);
  Tarvik::ToolkitHost host;
  host.world = &world;
  host.resources = resources_.get();
  host.sdks = sim_->sdks();
  Tarvik::Toolkit::Install(host);
}

void ToolkitSession::UseWindow() {
  if (!presenters_ && world_) presenters_ = std::make_unique<sdk::WindowPresenters>(*world_, *sim_);
}

void ToolkitSession::ShowConsentForm() {
  if (presenters_) presenters_->ShowConsentForms();
}

ToolkitSession::~ToolkitSession() {
  // The threads stop first; the presenters go next because they were built on *sim_, and sim_ is
  // freed last because the toolkit was given its sdks() until Uninstall.
  sim_->Stop();
  presenters_.reset();
  // Only this session's world: another session's toolkit, if bound, goes on.
  if (world_) Tarvik::Toolkit::Uninstall(*world_);
  sim_.reset();
}

}  // namespace ar::app
