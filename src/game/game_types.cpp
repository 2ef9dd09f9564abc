/*
 * Hands the game's component classes to the type registry, one Register call per class, naming
 * each class at compile time. Adding a component class here takes two edits, its header among the
 * includes and its own Register line in the function.
 */
#include "game/game_types.h"

#include "engine/reflect.h"
#include "game/Adder.h"
#include "game/Auto.h"
#include "game/AutoShelf.h"
#include "game/Cart_Parent.h"
#include "game/Coin.h"
#include "game/Counter.h"
#include "game/CrushBlock_Parent.h"
#include "game/Door.h"
#include "game/Checkout_Till.h"
#include "game/Ending_Counter.h"
#include "game/Ending_Ground.h"
#include "game/Ending_Line.h"
#include "game/Enemy.h"
#include "game/Enemy_Person.h"
#include "game/Fever.h"
#include "game/FloatingText.h"
#include "game/FollowCam.h"
#include "game/Game_Manager.h"
#include "game/LimitRange.h"
#include "game/Player_Move.h"
#include "game/Product.h"
#include "game/Rot_Obj.h"
#include "game/Stage_Look.h"
#include "game/SellZone.h"
#include "game/Shelf.h"
#include "game/StageManager.h"
#include "game/TestComtroller.h"
#include "game/Test_Manager.h"
#include "game/TreasureBox.h"

// Keeps no state and has no guard of its own: a second call with the same registry repeats each
// Register call. What is registered lives in the registry the caller passes in, so a second
// registry needs its own call.
void RegisterGameTypes(ar::TypeRegistry& r) {
  r.Register<Game_Manager>();
  r.Register<Player_Move>();
  r.Register<Fever>();
  r.Register<LimitRange>();
  r.Register<Cart_Parent>();
  r.Register<Ending_Ground>();
  r.Register<Ending_Line>();
  r.Register<Ending_Counter>();
  r.Register<Checkout_Till>();
  r.Register<TreasureBox>();
  r.Register<FollowCam>();
  r.Register<Product>();
  r.Register<Shelf>();
  r.Register<Enemy>();
  r.Register<Enemy_Person>();
  r.Register<Adder>();
  r.Register<CrushBlock_Parent>();
  r.Register<Auto>();
  r.Register<AutoShelf>();
  r.Register<Counter>();
  r.Register<Door>();
  r.Register<Coin>();
  r.Register<Rot_Obj>();
  r.Register<Stage_Look>();
  r.Register<SellZone>();
  r.Register<FloatingText>();
  r.Register<StageManager>();
  r.Register<TestComtroller>();
  r.Register<Test_Manager>();
}
