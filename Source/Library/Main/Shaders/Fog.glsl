#if FOG == 1
    vFog = clamp(pow(fogParameters.w, -z * fogParameters.z), 0.0, 1.0);
#elif FOG == 2
    vFog = clamp(pow(fogParameters.w, -(z * fogParameters.z) * (z * fogParameters.z)), 0.0, 1.0);
#elif FOG == 3
    vFog = clamp(fogParameters.x + z * fogParameters.y, 0.0, 1.0);
#else
    vFog = 1.0;
#endif
