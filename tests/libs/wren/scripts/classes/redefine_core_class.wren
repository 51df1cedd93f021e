// Core classes are module variables of every module, so a module cannot define one again.
class List {} // expect error
