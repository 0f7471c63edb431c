// The position in the space of each of the three shadow maps (SHADOW 1).
#if SHADOW
    vShadow0 = vec4(dot(world, shadowRows[0]), dot(world, shadowRows[1]), dot(world, shadowRows[2]),
                    dot(world, shadowRows[3]));
    vShadow1 = vec4(dot(world, shadowRows[4]), dot(world, shadowRows[5]), dot(world, shadowRows[6]),
                    dot(world, shadowRows[7]));
    vShadow2 = vec4(dot(world, shadowRows[8]), dot(world, shadowRows[9]), dot(world, shadowRows[10]),
                    dot(world, shadowRows[11]));
#else
    vShadow0 = vShadow1 = vShadow2 = vec4(0.0, 0.0, 0.0, 1.0);
#endif
