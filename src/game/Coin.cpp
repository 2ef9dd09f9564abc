/*
 * Gives the coin an endless bob and turn from Start when isWave is set.
 */
#include "game/Coin.h"

#include "engine/world.h"

using namespace ar;

void Coin::Reflect(FieldTable<Coin>& t) {
  t.Field("Height", &Coin::Height)
      .Field("Start_height", &Coin::Start_height)
      .Field("Interval", &Coin::Interval)
      .Field("isWave", &Coin::isWave)
      .Field("value", &Coin::value)
      .Method("Wave", &Coin::Wave);
}

void Coin::Start() {
  _sequence = &NewSequence(world());
  // Read before Wave runs, which bobs between this height and Height above it: a coin at 1 with
  // Height 0.5 moves between 1 and 1.5.
  Start_height = transform().position().y;
  if (isWave) Wave();
}

void Coin::Wave() {
  if (_sequence) {
    _sequence->Append(DOMoveY(transform(), Start_height + Height, Interval).SetEase(Ease::Linear));
    _sequence->SetLoops(-1, LoopType::Yoyo);
  }
  DORotate(transform(), {-90, 180, 0}, Interval).SetEase(Ease::Linear).SetLoops(-1, LoopType::Restart);
}
