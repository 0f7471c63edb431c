// The teardown of a model's physics: its own rigid-body objects, then the
// dynamics world with every constraint and collision object in it and the
// objects the world was built with.
#include "Source/Library/Main/DxModelRecords.h"

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <btBulletDynamicsCommon.h>

namespace VoDov {

int DestroyModelPhysics(Model* model) {
    const ModelBase* base = model->base;
    for (int i = 0; i < base->rigidBodyCount; ++i) {
        ModelRigidBody& body = model->rigidBodies[i];
        // A shared record does not own its object, so it is passed over whole and keeps its
        // pointers.
        if (body.shared != 0) continue;
        delete body.object;
        body.object = nullptr;
        body.words[0] = nullptr;
        body.words[1] = nullptr;
    }
    for (int i = 0; i < base->jointCount; ++i) {
        ModelJoint& joint = model->joints[i];
        if (joint.shared == 0) joint.word = nullptr;
    }
    // The result is dropped on purpose of the return value: a model without a world gets -1 here,
    // yet this method still returns 0.
    Physics_DestroyWorld(&model->physics);
    return 0;
}

int Physics_DestroyWorld(ModelPhysicsWorld* world) {
    if (world->world == nullptr) return -1;
    btDynamicsWorld* dynamics = world->world;
    // Constraints go before the bodies, since removing one also updates the two bodies it joins.
    // Counting down keeps the remaining indices valid while the array shrinks.
    for (int i = dynamics->getNumConstraints() - 1; i >= 0; --i) {
        btTypedConstraint* constraint = dynamics->getConstraint(i);
        dynamics->removeConstraint(constraint);
        delete constraint;
    }
    for (int i = dynamics->getNumCollisionObjects() - 1; i >= 0; --i) {
        btCollisionObject* object = dynamics->getCollisionObjectArray()[i];
        // A rigid body does not delete its motion state, so it is freed here while the body can
        // still be asked for it.
        if (btRigidBody* body = btRigidBody::upcast(object); body != nullptr && body->getMotionState() != nullptr)
            delete body->getMotionState();
        dynamics->removeCollisionObject(object);
        delete object;
    }
    delete world->filter;
    world->filter = nullptr;
    // The world uses the solver, broadphase and dispatcher, and the dispatcher uses the
    // configuration, so each is deleted before what it depends on.
    delete world->world;
    world->world = nullptr;
    delete world->solver;
    world->solver = nullptr;
    delete world->broadphase;
    world->broadphase = nullptr;
    delete world->dispatcher;
    world->dispatcher = nullptr;
    delete world->configuration;
    world->configuration = nullptr;
    return 0;
}

}  // namespace VoDov
