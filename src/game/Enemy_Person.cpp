/*
 * Moves a shopper from a coroutine that measures the distance to the runner once a frame. Within
 * Check_Distance, CheckPlayerDistance steps towards the runner until isCol is set, and from then
 * on along the fixed direction _tempPos. Start finds the runner and begins this polling; without a
 * runner it never begins. Hit sets isHit, which stops the steps, and hands the body over to
 * physics.
 */
#include "game/Enemy_Person.h"

#include "engine/input.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/world.h"
#include "game/game_layers.h"
#include "game/Game_Manager.h"
#include "game/game_random.h"

using namespace ar;

void Enemy_Person::Reflect(FieldTable<Enemy_Person>& t) {
  t.Field("Check_Distance", &Enemy_Person::Check_Distance)
      .Field("Speed", &Enemy_Person::Speed)
      .Field("isCol", &Enemy_Person::isCol)
      .Field("isHit", &Enemy_Person::isHit)
      .Field("_player", &Enemy_Person::_player)
      .Field("_animator", &Enemy_Person::_animator)
      .Field("enemyState", &Enemy_Person::enemyState)
      .Field("isDraw", &Enemy_Person::isDraw)
      .Field("_color", &Enemy_Person::_color)
      .Field("_distance", &Enemy_Person::_distance)
      .Field("Col_limit_distance", &Enemy_Person::Col_limit_distance)
      .Field("_tempPos", &Enemy_Person::_tempPos)
      .Field("_rigTest", &Enemy_Person::_rigTest)
      .Method("Hit", &Enemy_Person::Hit);
}

void Enemy_Person::Awake() {
  // Clears whatever value the scene stored, so the shopper begins by chasing rather than running
  // off.
  isCol = false;
  _animator = GetComponentInChildren<Animator>(true);
  _animator->SetBool("Run", false);
  _animator->SetBool("Hug", false);
}

void Enemy_Person::Start() {
  Game_Manager* gm = Game_Manager::instance.get();
  if (gm) gm->player_move();  // fills in Player from its tag when the scene left it unset
  if (!gm || !gm->Player) {
    log().Warning("Enemy_Person '" + name() + "': no runner to watch, the shopper stays where it is");
    return;
  }
  _player = &gm->Player->transform();
  check_ = StartCoroutine(CheckPlayerDistance());
  // The way out is drawn once, 4.5 to one side and 5 back. Setting it after the coroutine is
  // started is early enough, because the coroutine lets two frames pass before it can read it.
  _tempPos = Vec3(GameRandomInt(0, 2) == 0 ? -4.5f : 4.5f, 0, -5);
}

void Enemy_Person::Update() {
  // A staging aid for the keyboard only; a touch never reaches it.
  if (!input().GetKeyDown(Key::Space)) return;
  auto* body = GetComponent<Rigidbody>();
  if (!body) throw MissingReferenceError("Enemy_Person '" + name() + "' has no rigid body to push");
  body->AddForce(kVec3Up * 50.0f, ForceMode::Force);
}

// The handle is still empty if Start found no runner, so it is tested before the scheduler is
// asked.
bool Enemy_Person::checking() const { return check_ && world().routines().IsRunning(check_); }

Routine Enemy_Person::CheckPlayerDistance() {
  // Two frames' grace so the runner and the stage have settled where they start.
  co_await NextFrame();
  co_await NextFrame();
  for (;;) {
    if (!_player) co_return;  // the runner went with its scene
    Transform& self = transform();
    _distance = glm::distance(self.position(), _player->position());
    // This applies to running off as well: with the defaults a shopper turns away at 4 units,
    // halts once it is more than 5 away, and moves again if the runner comes back within 5.
    if (_distance <= Check_Distance && !isHit) {
      const float step = Speed * time().deltaTime();
      if (isCol) {
        // Looking at its own position plus the offset makes _tempPos a pure direction; its length
        // has no effect on the speed.
        self.LookAt(self.position() + _tempPos);
        self.Translate(self.forward() * step, Space::World);
      } else {
        _animator->SetBool("Run", true);
        const Vec3 target = _player->position();
        // The target keeps the shopper's own height, so it turns without tilting up or down when
        // the runner stands higher or lower.
        self.LookAt(Vec3(target.x, self.position().y, target.z));
        self.Translate(self.forward() * step, Space::World);
        // Measured afresh because _distance was taken before this step. Nothing in the loop clears
        // isCol, so the chase does not resume.
        if (glm::distance(self.position(), _player->position()) <= Col_limit_distance) isCol = true;
        // A chaser the runner has left well behind gives up for good.
        if (self.position().z < _player->position().z - 10) co_return;
      }
    }
    co_await NextFrame();
  }
}

void Enemy_Person::Hit(Vec3 Power) {
  if (isHit) return;
  MoveToLayer(gameObject(), "NonCol");
  isHit = true;
  _animator->SetBool("Run", false);
  _animator->SetBool("Hug", false);
  // An enabled animator would keep posing the body parts, so it is switched off before they are
  // released to physics.
  _animator->SetEnabled(false);
  for (const auto& part : _rigTest) {
    part->SetIsKinematic(false);
    MoveToLayer(part->gameObject(), "NonCol");
  }
  if (_rigTest.empty()) throw MissingReferenceError("Enemy_Person '" + name() + "' has no body part in _rigTest");
  // The push goes to the first entry of _rigTest alone, so the order of that list decides which
  // part is thrown.
  Rigidbody& pushed = *_rigTest[0];
  pushed.SetUseGravity(true);
  pushed.AddForce(Power, ForceMode::Force);
  auto* body = GetComponent<Rigidbody>();
  if (!body) throw MissingReferenceError("Enemy_Person '" + name() + "' has no rigid body");
  body->SetIsKinematic(false);
}
