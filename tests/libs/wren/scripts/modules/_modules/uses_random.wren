import "random" for Random
var RandomFromModule = Random
