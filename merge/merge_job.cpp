namespace rux {}
