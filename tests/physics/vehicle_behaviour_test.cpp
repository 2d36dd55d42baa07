// Cars on a plane behave as their parts say: the top speed their torque,
// gears and drag give, the stopping distance of their brakes and grip, and
// an automatic gearbox shifting at its engine speeds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/physics/physics_engine.h"

namespace engine {
namespace {

using namespace engine::phx;

constexpr float Dt = 1.0f / 60;
constexpr float G = 9.8f;
constexpr float Radius = 0.4f;
constexpr float Grip = 1.5f;

// A 4-wheeled car of `mass` kg standing on a plane, its wheels all driven
// alike; the engine has a flat torque curve and no limit unless a test
// gives it one.
class Car {
 public:
  explicit Car(float mass) : world_(WorldDesc{}, WorldVersion) {
    BodyDesc floor;
    floor.shape = new PlaneShape({0, 1, 0, 0});
    floor.motionType = MotionFixed;
    auto* ground = new Body(floor);
    floor.shape->RemoveReference();
    world_.AddBody(ground, 0);
    ground->RemoveReference();
    BodyDesc d;
    d.shape = new BoxShape({0.9f, 0.3f, 2.0f, 0});
    d.mass = mass;
    d.transform.position = {0, 0.8f, 0, 0};
    d.localCenterOfMass = {0, -0.25f, 0, 0};
    chassis = new Body(d);
    d.shape->RemoveReference();
    world_.AddBody(chassis, 1);
    vehicle = new Vehicle(chassis);
    chassis->RemoveReference();
    vehicle->data.axes[0] = {1, 0, 0, 0};
    vehicle->data.axes[1] = {0, 1, 0, 0};
    vehicle->data.axes[2] = {0, 0, 1, 0};
    vehicle->data.wheels.assign(4, {});
    for (auto& w : vehicle->data.wheels) {
      w.radius = Radius;
      w.values[0] = Grip;
    }
    VehicleParts& p = vehicle->parts;
    p.steers = {1, 1, 0, 0};
    p.torqueShares.assign(4, 0.25f);
    p.hardpoints = {{-0.8f, -0.2f, 1.4f, 0}, {0.8f, -0.2f, 1.4f, 0}, {-0.8f, -0.2f, -1.4f, 0}, {0.8f, -0.2f, -1.4f, 0}};
    p.suspensionDirections.assign(4, {0, -1, 0, 0});
    p.engineValues[0] = 1000;
    p.engineValues[1] = 5000;
    p.engineValues[2] = 0;  // no limit
    vehicle->wheelStates.assign(4, {});
    vehicle->Init();
    world_.AddAction(vehicle);
  }
  ~Car() {
    world_.RemoveAction(vehicle);
    vehicle->RemoveReference();
    while (!world_.bodies.empty()) world_.RemoveBody(world_.bodies.back());
  }
  Car(const Car&) = delete;
  Car& operator=(const Car&) = delete;

  void Run(float seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds / Dt)); ++i) world_.Step(Dt);
  }
  float Along() const { return chassis->GetTransform().position.z; }

  Body* chassis;
  Vehicle* vehicle;

 private:
  World world_;
};

// Full throttle until the drive through the gears, T G P / r, meets the
// drag, rho Cd A v^2 / 2.
TEST(VehicleBehaviour, ReachesTheTopSpeedItsTorqueGearsAndDragGive) {
  struct Case {
    float torque, gear, after;
  };
  for (const Case& c : {Case{100, 1.0f, 3.0f}, Case{60, 1.5f, 2.0f}}) {
    SCOPED_TRACE(testing::Message() << c.torque << " N m in a gear of " << c.gear << " after " << c.after);
    Car car(200);
    VehicleParts& p = car.vehicle->parts;
    p.maxTorque = c.torque;
    p.gearRatios = {c.gear};
    p.transmissionValue = c.after;
    p.airDensity = 1.3f;
    p.frontalArea = 1.0f;
    p.dragCoefficient = 0.7f;
    car.Run(0.5f);
    car.vehicle->input.throttle = 1;
    car.Run(40);
    const float drive = c.torque * c.gear * c.after / Radius;
    const float top = std::sqrt(drive / (0.5f * 1.3f * 0.7f * 1.0f));
    EXPECT_NEAR(car.vehicle->speed, top, 0.1f * top);
  }
}

// From 20 m/s with the throttle off: the brakes' torque over the wheels'
// radius stops the car, unless it passes the wheels' grip (the locking
// pedal locks them), which then does: v^2 / 2a.
TEST(VehicleBehaviour, BrakesStopWithinTheDistanceTheirTorqueAndGripGive) {
  struct Case {
    float pedal, torque;
  };
  for (const Case& c : {Case{0.5f, 600}, Case{1.0f, 600}, Case{0.8f, 3000}}) {
    SCOPED_TRACE(testing::Message() << "pedal " << c.pedal << " of " << c.torque << " N m a wheel");
    const float mass = 1000;
    Car car(mass);
    VehicleParts& p = car.vehicle->parts;
    p.maxTorque = 100;
    p.gearRatios = {1.0f};
    p.transmissionValue = 3.0f;
    p.brakes.assign(4, {c.torque, 0, 0.9f});
    car.Run(0.5f);
    car.chassis->SetLinearVelocity({0, 0, 20, 0});
    const float start = car.Along();
    car.vehicle->input.brake = c.pedal;
    car.Run(15);
    EXPECT_LT(std::fabs(car.vehicle->speed), 0.1f) << "stopped";
    const float braking = c.pedal >= 0.9f ? 1e9f : 4 * c.pedal * c.torque / Radius;
    const float a = std::fmin(braking, Grip * mass * G) / mass;
    const float expected = 20 * 20 / (2 * a);
    EXPECT_NEAR(car.Along() - start, expected, 0.15f * expected);
  }
}

// An automatic box shifts up once the engine passes its upshift speed and
// down once it falls below its downshift speed; the engine's speed drops
// and rises by the ratio of the two gears.
TEST(VehicleBehaviour, GearsChangeAtTheirEngineSpeeds) {
  Car car(200);
  VehicleParts& p = car.vehicle->parts;
  p.maxTorque = 60;
  p.gearRatios = {3.0f, 2.0f, 1.4f};
  p.transmissionValue = 3.0f;
  p.upshiftRpm = 6000;
  p.downshiftRpm = 3000;
  p.brakes.assign(4, {400, 0, 0.9f});
  car.Run(0.5f);
  car.vehicle->input.throttle = 1;
  std::vector<float> before, after;
  int32_t gear = 0;
  float last = 0;
  for (int step = 0; step < 60 * 60 && gear < 2; ++step) {
    car.Run(Dt);
    if (car.vehicle->gear != gear) {
      EXPECT_EQ(car.vehicle->gear, gear + 1) << "one gear at a time";
      before.push_back(car.vehicle->rpm);
      car.Run(Dt);
      after.push_back(car.vehicle->rpm);
      gear = car.vehicle->gear;
    }
    last = car.vehicle->rpm;
  }
  ASSERT_EQ(gear, 2) << "reached the top gear";
  const float ratios[2] = {2.0f / 3.0f, 1.4f / 2.0f};
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "up from gear " << i);
    EXPECT_GT(before[i], 6000.0f);
    EXPECT_LT(before[i], 6000.0f * 1.02f) << "in the step it passed the speed";
    EXPECT_NEAR(after[i], before[i] * ratios[i], 0.03f * before[i] * ratios[i]);
  }
  (void)last;
  // Braking back down.
  car.vehicle->input.throttle = 0;
  car.vehicle->input.brake = 0.5f;
  for (int step = 0; step < 60 * 30 && gear > 0; ++step) {
    car.Run(Dt);
    if (car.vehicle->gear != gear) {
      EXPECT_EQ(car.vehicle->gear, gear - 1);
      EXPECT_LT(car.vehicle->rpm, 3000.0f);
      EXPECT_GT(car.vehicle->rpm, 3000.0f * 0.97f) << "in the step it fell below the speed";
      gear = car.vehicle->gear;
    }
  }
  EXPECT_EQ(gear, 0) << "back in the first gear";
}

}  // namespace
}  // namespace engine
